// The built page in the app's own web view, under the security policy the embedding step writes into it: both routes
// render their root (marked with its route) in the page's typeface, with the bridge in place before the page's
// scripts and no policy violation, console error or page error; what the policy refuses is refused and what it
// allows works.
//
// node page_policy.mjs <debugging port> <path of ui/package.json>

import { check, expectEqual, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage] = process.argv.slice(2);

const FENCE = "https://fence.invalid/";

// Runs `action` in the page and answers the policy violations it caused, as "directive blocked-URI". A refused fetch
// of FENCE follows it; its report, which comes after those of the action, marks the end.
async function violationsOf(page, action) {
  const start = await page.evaluate(() => window.__violations.length);
  await page.evaluate(action);
  await page.evaluate((fence) => fetch(fence).catch(() => {}), FENCE);
  const fenced = (fence) => window.__violations.some((violation) => violation.endsWith(fence));
  await until("the fence's report", () => page.evaluate(fenced, FENCE));
  const seen = await page.evaluate(() => window.__violations);
  const fence = seen.findIndex((violation) => violation.endsWith(FENCE));
  await page.evaluate(() => (window.__violations = []));
  return seen.slice(start, fence);
}

await withWindows(port, uiPackage, async ({ main, popover }) => {
  for (const [page, route] of [
    [main, "main"],
    [popover, "menubar"],
  ]) {
    const errors = [];
    page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
    page.on("pageerror", (error) => errors.push(error.message));
    await page.evaluateOnNewDocument(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (event) =>
        window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
      // Runs before the shell's own script; the page's first script element is the point that matters.
      new MutationObserver((changes, observer) => {
        if (!changes.some((change) => [...change.addedNodes].some((node) => node.nodeName === "SCRIPT"))) return;
        window.__bridgeAtStart = typeof window.__VARLO__;
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.reload({ waitUntil: "load" });
    await until(`the ${route} route to render`, () =>
      page.evaluate((route) => document.querySelector(`[data-route="${route}"]`) !== null, route),
    );
    await page.evaluate(() => document.fonts.ready);
    const seen = await page.evaluate(() => ({
      violations: window.__violations,
      atStart: window.__bridgeAtStart,
      invoke: typeof window.__VARLO__.invoke,
      listen: typeof window.__VARLO__.listen,
      fixed: (() => {
        try {
          window.__VARLO__ = null;
        } catch {
          // refused in strict code; this script is not strict
        }
        return window.__VARLO__ !== null && Object.isFrozen(window.__VARLO__);
      })(),
      globals: typeof window.QWebChannel,
      font: getComputedStyle(document.body).fontFamily,
      policies: [...document.querySelectorAll('meta[http-equiv="Content-Security-Policy"]')].map((meta) =>
        meta === document.head.firstElementChild ? "first in head" : "elsewhere",
      ),
    }));
    expectEqual(`${route}: no policy violation`, seen.violations, []);
    expectEqual(`${route}: no console error`, errors, []);
    expectEqual(`${route}: the policy is the first element of the head`, seen.policies, ["first in head"]);
    check(`${route}: the body's typeface is Inter`, seen.font.startsWith('"Inter Variable"'), seen.font);
    expectEqual(`${route}: the bridge is there before the page's scripts`, seen.atStart, "object");
    expectEqual(`${route}: invoke and listen`, [seen.invoke, seen.listen], ["function", "function"]);
    check(`${route}: the bridge cannot be replaced`, seen.fixed, "window.__VARLO__ changed");
    expectEqual(`${route}: the channel library stays out of the page's globals`, seen.globals, "undefined");
  }

  // What the policy refuses and what it allows, tried in the main window's page. (The checks run from the remote
  // debugger, which the policy does not bind; each one makes the page itself load or run something.)
  const refusals = [
    ["a script from another origin", /^script-src(-elem)? https:\/\/example\.com\/x\.js$/, () =>
      document.head.append(Object.assign(document.createElement("script"), { src: "https://example.com/x.js" }))],
    ["an inline script", /^script-src(-elem)? inline$/, () => {
      const script = document.createElement("script");
      script.textContent = "window.__ran = 1";
      document.head.append(script);
    }],
    ["a connection elsewhere", /^connect-src https:\/\/example\.com\/data$/, () =>
      fetch("https://example.com/data").catch(() => {})],
    ["an image from another origin", /^img-src https:\/\/example\.com\/p\.png$/, () =>
      document.body.append(Object.assign(new Image(), { src: "https://example.com/p.png" }))],
  ];
  for (const [what, expected, action] of refusals) {
    const violations = await violationsOf(main, action);
    check(`refused: ${what}`, violations.length === 1 && expected.test(violations[0]), JSON.stringify(violations));
  }
  expectEqual("the inline script did not run", await main.evaluate(() => window.__ran), undefined);
  const allowed = [
    ["an image from a data URL", async () => {
      const image = new Image();
      image.src = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
      await image.decode();
      document.body.append(image);
    }],
    ["an inline style", () => {
      const box = document.createElement("div");
      box.setAttribute("style", "color: red");
      document.body.append(box);
    }],
  ];
  for (const [what, action] of allowed) expectEqual(`allowed: ${what}`, await violationsOf(main, action), []);
});
