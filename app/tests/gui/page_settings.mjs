// The settings and sign-up dialogs on the demo daemon: the one-time sign-up prompt meets a start with sites, its
// form checks what was typed, the settings dialog shows every row of this edition, "Open at login" writes the
// autostart entry under the test's own XDG_CONFIG_HOME and removes it again, and the popover's "Settings…" opens
// the dialog too. Screenshots of both dialogs go into the artefact folder.
//
// node page_settings.mjs <debugging port> <path of ui/package.json> <artefacts>

import { existsSync } from "node:fs";

import { check, expectEqual, pressButtonIn, screenshotSettled, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage, artefacts] = process.argv.slice(2);
const autostartEntry = `${process.env.XDG_CONFIG_HOME}/autostart/io.varlohq.varlo.desktop`;

await withWindows(port, uiPackage, async ({ main, popover }) => {
  const pressButton = (text) => pressButtonIn(main, text);
  const shot = (name) => screenshotSettled(main, `${artefacts}/${name}.png`);
  const texts = (selector) =>
    main.evaluate((s) => [...document.querySelectorAll(s)].map((element) => element.textContent.trim()), selector);
  const rowText = (title) =>
    main.evaluate(
      (t) => document.querySelector(`.settings-row[aria-label="${t}"] .settings-row-description`)?.textContent ?? "",
      title,
    );
  const switchOn = (title) =>
    main.evaluate((t) => document.querySelector(`[role="switch"][aria-label="${t}"]`)?.getAttribute("aria-checked"), title);

  // The demo has sites, so the first start asks once.
  await until("the sign-up prompt", async () => (await main.$(".signup-dialog")) !== null, 60);
  expectEqual("the prompt's title", await texts(".signup-dialog .dialog-title"), ["Stay in the loop"]);
  await shot("signup-dialog");
  await main.type("#signup-name", "   ");
  await main.type("#signup-email", "ada@example.c");
  await pressButton("Sign up");
  await until("the form's messages", async () => (await texts(".signup-dialog [role=alert]")).length === 2);
  expectEqual("the messages", await texts(".signup-dialog [role=alert]"), ["Enter your name", "Enter a valid email address"]);
  await shot("signup-invalid");
  await pressButton("Not now");
  await until("the prompt closed", async () => (await main.$(".signup-dialog")) === null);

  // The header's button opens the settings.
  await main.evaluate(() => document.querySelector('.main-header [aria-label="Settings"]').click());
  await until("the settings dialog", async () => (await main.$(".settings-dialog")) !== null);
  await until("the rows' data", async () => !(await rowText("cloudflared")).startsWith("Checking"), 30);
  await until("the switches' data", async () => (await switchOn("Share anonymous usage counts")) !== null);
  expectEqual("the rows", await texts(".settings-row-title"), [
    "Open at login",
    "Tell me when a tunnel stops working",
    "Command line",
    "Agent skill",
    "Local certificate",
    "cloudflared",
    "Install updates automatically",
    "Share anonymous usage counts",
    "Product updates by email",
  ]);
  expectEqual(
    "the command line on this platform",
    await rowText("Command line"),
    "Not available on this computer yet. Coding agents can still use the agent skill.",
  );
  await shot("settings-dialog");
  await main.evaluate(() => {
    const dialog = document.querySelector(".settings-dialog");
    dialog.scrollTop = dialog.scrollHeight;
  });
  await shot("settings-dialog-end");
  await main.evaluate(() => (document.querySelector(".settings-dialog").scrollTop = 0));

  // Open at login, through the shell's login-item launcher.
  check("no autostart entry before", !existsSync(autostartEntry), autostartEntry);
  expectEqual("the login item starts off", await switchOn("Open at login"), "false");
  await main.click('[role="switch"][aria-label="Open at login"]');
  await until("the autostart entry", () => existsSync(autostartEntry), 20);
  await until("the switch confirmed on", async () => (await switchOn("Open at login")) === "true");
  await shot("settings-open-at-login");
  await main.click('[role="switch"][aria-label="Open at login"]');
  await until("the autostart entry gone", () => !existsSync(autostartEntry), 20);
  await until("the switch confirmed off", async () => (await switchOn("Open at login")) === "false");

  // The sign-up nested in the settings.
  await pressButton("Sign up");
  await until("the nested sign-up", async () => (await main.$(".signup-dialog")) !== null);
  await shot("settings-signup-nested");
  await pressButton("Not now");
  await until("the nested sign-up closed", async () => (await main.$(".signup-dialog")) === null);
  check("the settings stay open", (await main.$(".settings-dialog")) !== null, "the settings closed too");
  await main.keyboard.press("Escape");
  await until("the settings closed", async () => (await main.$(".settings-dialog")) === null);

  // The popover's "Settings…" shows the main window at the settings route.
  await popover.evaluate(() =>
    [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith("Settings…")).click(),
  );
  await until("the settings from the popover", async () => (await main.$(".settings-dialog")) !== null);
});
