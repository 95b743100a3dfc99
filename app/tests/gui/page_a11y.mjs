// Accessibility of the main window's screens in the app's own engine, on the demo daemon: axe-core on the site list,
// a row's menu, and every dialog in its main states, nested ones included. Serious and critical findings fail, except
// the palette's own contrast (checkAccessibility); each screen's result is printed.
//
// node page_a11y.mjs <debugging port> <path of ui/package.json> <artefacts>

import { checkAccessibility, pressButtonIn, until, withWindows, withoutSignupPrompt } from "./bridge_lib.mjs";

const [port, uiPackage] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main }) => {
  await withoutSignupPrompt(main);
  const pressButton = (text) => pressButtonIn(main, text);
  const count = (selector) => main.evaluate((s) => document.querySelectorAll(s).length, selector);
  const shown = (selector) => until(selector, async () => (await count(selector)) > 0);
  const gone = (selector) => until(`${selector} to close`, async () => (await count(selector)) === 0);
  const audit = (screen) => checkAccessibility(main, uiPackage, screen);
  const escape = async (selector) => {
    await main.keyboard.press("Escape");
    await gone(selector);
  };
  await until("the demo's sites in the main window", async () => (await count("[data-site]")) === 7, 60);

  await audit("main: site list");
  await main.click('[aria-label="More for myapp.local"]');
  await shown('[role="menu"]');
  await audit("main: a row's menu");
  await escape('[role="menu"]');

  await main.click('[data-site="myapp.local"] .site-row-open');
  await shown(".site-detail");
  await until("the activity", async () => (await count(".activity-line")) > 0, 30);
  await audit("detail");
  await pressButton("Edit");
  await shown('[aria-label="Edit target server"]');
  await audit("detail: editing the target");
  await main.click('[aria-label="Show QR code"]');
  await shown(".qr-dialog canvas");
  await audit("QR code above the detail");
  await escape(".qr-dialog");
  await pressButton("Delete");
  await shown(".confirm-popup");
  await audit("delete confirmation above the detail");
  await escape(".confirm-popup");
  await escape(".site-detail");

  await pressButton("API keys");
  await until("the key cards", async () => (await count(".key-card")) > 0);
  await audit("API keys");
  await pressButton("+ Add another key");
  await shown(".add-key-dialog");
  await audit("add-key above the keys");
  await escape(".add-key-dialog");
  await pressButton("Remove");
  await shown(".confirm-popup");
  await audit("key removal above the keys");
  await pressButton("Cancel");
  await gone(".confirm-popup");
  await escape(".keys-dialog");

  await pressButton("Create tunnel");
  await until("the kind picker", async () => (await count(".kind-choice")) === 3);
  await audit("create: kinds");
  for (const [index, kind] of ["local", "quick", "domain"].entries()) {
    await main.evaluate((i) => document.querySelectorAll(".kind-choice")[i].click(), index);
    await shown(".create-form");
    await audit(`create: ${kind} form`);
    if (kind !== "domain") {
      await pressButton("Change type");
      await until("the kind picker", async () => (await count(".kind-choice")) === 3);
    }
  }
  await pressButton("Create");
  await until("the form's messages", async () => (await count(".create-form [role=alert], .field-error")) > 0);
  await audit("create: domain form after a failed submit");
  await main.click('[aria-label="Choose domain"]');
  await shown('[role="menu"]');
  await audit("create: the domain menu");
  await main.evaluate(() =>
    [...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent === "+ Add API key").click(),
  );
  await shown(".add-key-dialog");
  await audit("add-key above the create form");
  await escape(".add-key-dialog");
  await escape(".create-dialog");

  await main.evaluate(() => document.querySelector('.main-header [aria-label="Settings"]').click());
  await shown(".settings-dialog");
  await until("the rows' data", async () => !(await main.evaluate(() => document.querySelector(".settings-dialog").textContent.includes("Checking"))), 30);
  await audit("settings");
  await pressButton("Sign up");
  await shown(".signup-dialog");
  await audit("sign-up above the settings");
  await main.click('.signup-dialog button[type="submit"]');
  await until("the form's messages", async () => (await count(".signup-dialog [role=alert]")) > 0);
  await audit("sign-up after a failed submit");
  await escape(".signup-dialog");
  await escape(".settings-dialog");
});
