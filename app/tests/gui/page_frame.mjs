// The dialog frame in the app's own engine, on the demo daemon: every dialog is as wide as the frame's rule allows,
// its footer keeps its spacing edge to edge, a dialog opened above another dims it with a backdrop of its own, the
// cloudflared download's bar stands beside its text, and a site row keeps its fill while its menu is open.
// Screenshots of each go into the artefact folder.
//
// node page_frame.mjs <debugging port> <path of ui/package.json> <artefacts>

import {
  check,
  expectEqual,
  pressButtonIn,
  screenshotSettled,
  setPageCache,
  until,
  untilSettled,
  withWindows,
  withoutSignupPrompt,
} from "./bridge_lib.mjs";

const [port, uiPackage, artefacts] = process.argv.slice(2);

// The theme's colours as the engine computes them.
const ROW = "rgb(32, 32, 35)";
const ROW_HOVER = "rgb(36, 36, 40)";
const MENUBAR_HOVER = "rgb(46, 46, 51)";
const SCRIM = "rgba(0, 0, 0, 0.45)";

await withWindows(port, uiPackage, async ({ main }) => {
  await withoutSignupPrompt(main);
  const pressButton = (text) => pressButtonIn(main, text);
  const shot = (name) => screenshotSettled(main, `${artefacts}/${name}.png`);
  const count = (selector) => main.evaluate((s) => document.querySelectorAll(s).length, selector);
  const shown = (selector) => until(selector, async () => (await count(selector)) > 0);
  const gone = (selector) => until(`${selector} to close`, async () => (await count(selector)) === 0);
  await until("the demo's sites in the main window", async () => (await count("[data-site]")) === 7, 60);

  // A row keeps its open-menu fill while its menu is open, and loses it when the menu closes.
  const rowFill = () =>
    main.evaluate(() => getComputedStyle(document.querySelector('[data-site="myapp.local"]')).backgroundColor);
  expectEqual("a row at rest", await rowFill(), ROW);
  await main.click('[aria-label="More for myapp.local"]');
  await shown('[role="menu"]');
  expectEqual("a row with its menu open", await rowFill(), MENUBAR_HOVER);
  await shot("frame-row-menu-open");
  await main.keyboard.press("Escape");
  await gone('[role="menu"]');
  // The pointer still rests on the row's menu button: the row shows as under the pointer, then at rest once it leaves.
  await until("the row's fill under the pointer", async () => (await rowFill()) === ROW_HOVER);
  await main.mouse.move(300, 20);
  await until("the row's fill back at rest", async () => (await rowFill()) === ROW);

  // The frame's width, and the footer's spacing from the visible content above it to its rule and from the rule to
  // the buttons, of the top dialog.
  const frame = () =>
    main.evaluate(() => {
      const popups = [...document.querySelectorAll(".dialog-popup, .confirm-popup")];
      const popup = popups.at(-1);
      const footer = popup.querySelector(".dialog-footer");
      let above = footer?.previousElementSibling;
      while (above && above.getBoundingClientRect().height === 0) above = above.previousElementSibling;
      const rule = footer?.getBoundingClientRect().top;
      const buttons = footer && Math.min(...[...footer.children].map((child) => child.getBoundingClientRect().top));
      return {
        width: Math.round(popup.getBoundingClientRect().width),
        // The frame's rule; the confirmation and the QR code's column are narrower.
        expected: Math.min(innerWidth - 32, popup.matches(".confirm-popup, .qr-dialog") ? 440 : 600),
        footer: footer ? [Math.round(rule - above.getBoundingClientRect().bottom), Math.round(buttons - rule - 1)] : null,
        backdrops: [...document.querySelectorAll(".dialog-backdrop")].filter(
          (backdrop) => getComputedStyle(backdrop).backgroundColor !== "rgba(0, 0, 0, 0)" && !backdrop.hidden,
        ).length,
      };
    });
  const expectFrame = async (name, footer, backdrops = 1) => {
    await untilSettled(main, name);
    const got = await frame();
    expectEqual(`${name}: width`, got.width, got.expected);
    expectEqual(`${name}: footer spacing (content to rule, rule to buttons)`, got.footer, footer);
    expectEqual(`${name}: backdrops`, got.backdrops, backdrops);
  };
  expectEqual(
    "the backdrop's colour",
    await main.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--scrim").trim()),
    "#00000073",
  );

  // The detail, and the QR code and the delete confirmation above it.
  await main.click('[data-site="myapp.local"] .site-row-open');
  await shown(".site-detail");
  await expectFrame("the detail", [12, 22]);
  await main.click('[aria-label="Show QR code"]');
  await shown(".qr-dialog");
  await expectFrame("the QR code above the detail", null, 2);
  expectEqual(
    "the nested backdrop's colour",
    await main.evaluate(() => getComputedStyle([...document.querySelectorAll(".dialog-backdrop")].at(-1)).backgroundColor),
    SCRIM,
  );
  await shot("frame-detail-qr");
  await main.keyboard.press("Escape");
  await gone(".qr-dialog");
  await pressButton("Delete");
  await shown(".confirm-popup");
  await expectFrame("the delete confirmation above the detail", null, 2);
  await shot("frame-detail-delete");
  await main.keyboard.press("Escape");
  await gone(".confirm-popup");
  await main.keyboard.press("Escape");
  await gone(".site-detail");

  // The keys, the add-key dialog and the key removal above them.
  await pressButton("API keys");
  await until("the key cards", async () => (await count(".key-card")) > 0);
  await expectFrame("the keys", [22, 24]);
  await shot("frame-keys");
  await pressButton("+ Add another key");
  await shown(".add-key-dialog");
  await expectFrame("add-key above the keys", [22, 24], 2);
  await shot("frame-keys-add");
  await main.keyboard.press("Escape");
  await gone(".add-key-dialog");
  await pressButton("Remove");
  await shown(".confirm-popup");
  await expectFrame("the key removal above the keys", null, 2);
  await shot("frame-keys-remove");
  await pressButton("Cancel");
  await gone(".confirm-popup");
  await main.keyboard.press("Escape");
  await gone(".keys-dialog");

  // The create form, and add-key above it from the zone menu.
  await pressButton("Create tunnel");
  await until("the kind picker", async () => (await count(".kind-choice")) === 3);
  await main.evaluate(() => document.querySelectorAll(".kind-choice")[2].click());
  await shown("#site-name");
  await expectFrame("the create form", [22, 24]);
  await shot("frame-create-domain");
  await main.click('[aria-label="Choose domain"]');
  await shown('[role="menu"]');
  await main.evaluate(() => [...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent === "+ Add API key").click());
  await shown(".add-key-dialog");
  await expectFrame("add-key above the create form", [22, 24], 2);
  await shot("frame-create-add-key");
  await main.keyboard.press("Escape");
  await gone(".add-key-dialog");
  await main.keyboard.press("Escape");
  await gone(".create-dialog");

  // The settings, and the sign-up above them.
  await main.evaluate(() => document.querySelector('.main-header [aria-label="Settings"]').click());
  await shown(".settings-dialog");
  await expectFrame("the settings", null);
  await pressButton("Sign up");
  await shown(".signup-dialog");
  await expectFrame("sign-up above the settings", [22, 24], 2);
  await shot("frame-settings-signup");
  await main.keyboard.press("Escape");
  await gone(".signup-dialog");
  await main.keyboard.press("Escape");
  await gone(".settings-dialog");

  // The cloudflared download: its bar beside its text, on the text's line.
  await setPageCache(main, ["cloudflared", "download"], { downloaded: 42, total: 100 });
  await shown(".alert-banner .progress-bar");
  const line = await main.evaluate(() => {
    const [text, bar] = [...document.querySelector(".alert-banner .banner-progress").children].map((child) =>
      child.getBoundingClientRect(),
    );
    return { beside: bar.left > text.right, level: bar.top > text.top && bar.bottom < text.bottom };
  });
  expectEqual("the download's bar beside its text", line, { beside: true, level: true });
  check(
    "the download's text",
    (await main.evaluate(() => document.querySelector(".alert-banner").textContent)).includes("Downloading cloudflared · 42%"),
    "no figure",
  );
  await shot("frame-cloudflared-download");
  await setPageCache(main, ["cloudflared", "download"], null);
  await gone(".alert-banner .progress-bar");
});
