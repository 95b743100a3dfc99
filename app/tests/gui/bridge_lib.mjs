// Shared by the bridge's end-to-end scripts: connecting to the real app's web engine, invoking in its pages, and
// reporting checks.

import { spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { isDeepStrictEqual } from "node:util";

const failures = [];

export function check(what, ok, detail) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok ? "" : `: ${detail}`}`);
  if (!ok) failures.push(what);
}

export function expectEqual(what, actual, expected) {
  const detail = `got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`;
  check(what, isDeepStrictEqual(actual, expected), detail);
}

// Polls `condition` until it gives something; the limit only bounds a failing run.
export async function until(what, condition, seconds = 20) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Whether a page has no finite animation running, so a screenshot or a scan sees its resting state. An endless one
// (a status's pulse) never ends, so it cannot be waited for.
const settled = (page) =>
  page.evaluate(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect.getTiming().iterations === Infinity),
  );

// Waits until `page` is settled; `what` names the screen should it never be.
export const untilSettled = (page, what) => until(`${what} to settle`, () => settled(page));

// Clicks the first button of the page whose text is exactly `text`, wherever it is drawn.
export function pressButtonIn(page, text) {
  return page.evaluate((wanted) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === wanted);
    if (!button) throw new Error(`no button ${wanted}`);
    button.click();
  }, text);
}

// A screenshot of the page at rest, into `path`.
export async function screenshotSettled(page, path) {
  await untilSettled(page, path);
  await page.screenshot({ path });
}

// A screenshot of the page at rest for a person to look at, into `path`: one that fails or never finishes within 20 s
// fails the check named `name` instead of stopping the script.
export async function screenshotChecked(page, path, name) {
  await untilSettled(page, `the ${name} view`);
  const taken = await Promise.race([
    page.screenshot({ path }).then(() => true, () => false),
    new Promise((resolve) => setTimeout(() => resolve(false), 20_000)),
  ]);
  check(`the ${name} screenshot`, taken, "not taken");
}

// Invokes in the page and settles to {value} or {failure, isError}, so rejections arrive as the values they are.
export function call(page, cmd, args) {
  return page.evaluate(
    (cmd, args) =>
      window.__VARLO__.invoke(cmd, args).then(
        (value) => ({ value }),
        (failure) => ({
          failure: failure instanceof Error ? failure.message : failure,
          isError: failure instanceof Error,
        }),
      ),
    cmd,
    args,
  );
}

export const refused = (failure) => ({ failure, isError: false });

// Connects to the app's web engine and runs `checks` with the pages of both windows; exits 1 when a check failed.
export async function withWindows(port, uiPackage, checks) {
  const puppeteer = createRequire(uiPackage)("puppeteer-core");
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  try {
    const byUrl = async (url) => (await browser.pages()).find((page) => page.url() === url);
    const main = await until("the main window's page", () => byUrl("varlo://localhost/"));
    const popover = await until("the popover's page", () => byUrl("varlo://localhost/menubar"));
    await checks({ browser, main, popover });
  } catch (error) {
    check("the run", false, error.stack);
  } finally {
    await browser.disconnect();
  }
  if (failures.length) {
    console.error(`${failures.length} check(s) failed`);
    process.exit(1);
  }
}

// The page's own command and event bindings, built from its sources into one script that sets `window.__bindings`
// to {commands, events}; evaluated in a page, calls go through exactly the code the page runs.
export async function pageBindingsScript(uiPackage) {
  const esbuild = createRequire(uiPackage)("esbuild");
  const built = await esbuild.build({
    stdin: {
      contents: 'import { commands, events } from "./src/bindings/generated"; window.__bindings = { commands, events };',
      resolveDir: dirname(uiPackage),
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    target: "chrome102",
    write: false,
    absWorkingDir: join(dirname(uiPackage)),
  });
  return built.outputFiles[0].text;
}

// Starts the fake daemon with a reply script; it records each request it gets in <work>/requests.jsonl, and its pid
// goes to <work>/fake_daemon.pid so the shell script ends it should the page script not get to.
export function startFakeDaemon(fakeDaemon, work, script) {
  writeFileSync(`${work}/script.json`, JSON.stringify(script));
  const daemon = spawn(fakeDaemon, ["--script", `${work}/script.json`, "--record", `${work}/requests.jsonl`], {
    stdio: "ignore",
  });
  writeFileSync(`${work}/fake_daemon.pid`, String(daemon.pid));
  return daemon;
}

// Marks the main window's one-time sign-up prompt as made (the page's own storage key and value), so a script that
// drives the site list is not met by it. The prompt comes only once the list has loaded: when it is already shown,
// the prompt may have come before the mark, and the page is loaded anew.
export async function withoutSignupPrompt(main) {
  const listShown = await main.evaluate(() => {
    localStorage.setItem("varlo.signup-prompted", JSON.stringify({ on: true }));
    return document.querySelector("[data-site], .empty-state") !== null;
  });
  if (!listShown) return;
  await main.reload();
  await until("the main window's page again", () => main.evaluate(() => document.querySelector('[data-route="main"]') !== null));
}

// Writes `data` under `key` in the page's own data cache, as the root listeners would on a native event the test
// cannot make the daemon send. The cache is found through React's record of the page root's provider.
export function setPageCache(page, key, data) {
  return page.evaluate(
    (key, data) => {
      const root = document.querySelector("[data-route]");
      let fiber = root[Object.keys(root).find((name) => name.startsWith("__reactFiber$"))];
      while (fiber && !fiber.memoizedProps?.client?.setQueryData) fiber = fiber.return;
      if (!fiber) throw new Error("no data cache above the page root");
      fiber.memoizedProps.client.setQueryData(key, data);
    },
    key,
    data,
  );
}

// Runs axe-core (the page's pinned development dependency) on what `page` shows, in the app's own engine: its source
// goes in through the debugging connection, as the page's policy refuses added script elements. A serious or critical
// finding fails the check, except colour contrast between two colours of the theme's palette, which the product keeps
// (for example white on the brand blue); those are listed. The scan waits for the screen to settle: a popup still
// fading in blends its colours with what lies below. Answers the findings by rule.
export async function checkAccessibility(page, uiPackage, screen) {
  await untilSettled(page, screen);
  const source = readFileSync(createRequire(uiPackage).resolve("axe-core/axe.min.js"), "utf8");
  await page.evaluate(source);
  const findings = await page.evaluate(async () => {
    const palette = new Set(["#ffffff"]);
    const root = getComputedStyle(document.documentElement);
    for (const sheet of document.styleSheets)
      for (const rule of sheet.cssRules)
        if (rule.selectorText === ":root")
          for (const name of rule.style)
            if (name.startsWith("--") && /^#[0-9a-f]{3,8}$/i.test(root.getPropertyValue(name).trim())) {
              const canvas = document.createElement("canvas").getContext("2d");
              canvas.fillStyle = root.getPropertyValue(name).trim();
              palette.add(canvas.fillStyle.toLowerCase());
            }
    const { violations } = await window.axe.run(document, { resultTypes: ["violations"] });
    return violations
      .filter((rule) => rule.impact === "serious" || rule.impact === "critical")
      .flatMap((rule) =>
        rule.nodes.map((node) => {
          const colours = rule.id === "color-contrast" ? node.any[0]?.data : undefined;
          const fromPalette = colours && palette.has(colours.fgColor) && palette.has(colours.bgColor);
          return {
            rule: rule.id,
            impact: rule.impact,
            target: node.target.join(" "),
            detail: colours ? `${colours.fgColor} on ${colours.bgColor} is ${colours.contrastRatio}:1` : node.failureSummary,
            fromPalette: Boolean(fromPalette),
          };
        }),
      );
  });
  const blocking = findings.filter((finding) => !finding.fromPalette);
  const kept = [...new Set(findings.filter((finding) => finding.fromPalette).map((finding) => finding.detail))];
  console.log(`axe ${screen}: ${blocking.length} serious or critical; palette contrast kept: ${kept.join("; ") || "none"}`);
  check(
    `${screen}: no serious or critical accessibility finding`,
    blocking.length === 0,
    blocking.map((finding) => `${finding.rule} ${finding.target}: ${finding.detail}`).join(" | "),
  );
  return findings;
}
