// Drives the update from the main window's banner. The check finds version B and the banner offers it; then, by mode:
//   tampered  "What's new" shows B's notes; "Update" downloads, the signature fails and the banner shows the failure
//   ready     updates install themselves: the banner says B is ready; "Restart to update" installs it
//   install   "Update" shows the download's percentage, then the install; the app ends for the installer
//   login     once the offer shows, "Open at login" is turned on, as the settings' switch does it
// Each banner form is photographed into the artefact folder.
//
// node update.mjs <debugging port> <path of ui/package.json> <mode> <version B> <artefacts> <notes file>

import { readFileSync } from "node:fs";
import { call, check, expectEqual, pressButtonIn, screenshotChecked, until, withWindows } from "../gui/bridge_lib.mjs";

const [port, uiPackage, mode, version, artefacts, notesFile] = process.argv.slice(2);
const notes = readFileSync(notesFile, "utf8");
const BANNER = '[role="status"][aria-label="Varlo update"]';

// A screenshot for a person to look at, once opening animations have ended; a failure fails its check.
const shot = (page, name) => screenshotChecked(page, `${artefacts}/${name}.png`, name);

const bannerText = (page) =>
  page.evaluate((selector) => document.querySelector(`${selector} .alert-banner-text`)?.textContent ?? null, BANNER);
const bannerButtons = (page) =>
  page.evaluate((selector) => [...document.querySelectorAll(`${selector} button`)].map((b) => b.textContent), BANNER);

async function pressInBanner(page, text) {
  const pressed = await page.evaluate(
    (selector, text) => {
      const button = [...document.querySelectorAll(`${selector} button`)].find((b) => b.textContent === text);
      button?.click();
      return Boolean(button);
    },
    BANNER,
    text,
  );
  check(`the banner's "${text}" is there`, pressed, "no such button");
}

// Every text the banner shows from now on, in order, reported through the page's console: the last ones come just
// before the app ends for the installer.
async function recordBannerTexts(page) {
  const texts = [];
  page.on("console", (message) => {
    const text = message.text();
    if (text.startsWith("banner: ")) texts.push(text.slice("banner: ".length));
  });
  await page.evaluate((selector) => {
    let last = null;
    new MutationObserver(() => {
      const text = document.querySelector(`${selector} .alert-banner-text`)?.textContent ?? null;
      if (text !== null && text !== last) console.log(`banner: ${text}`);
      last = text;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, BANNER);
  return texts;
}

await withWindows(port, uiPackage, async ({ main }) => {
  const offer = mode === "ready" ? `Varlo ${version} is ready. It installs when you quit.` : `Varlo ${version} is available`;
  await until("the banner's offer", async () => (await bannerText(main)) === offer, 60);
  check(`the banner offers ${version}`, true);
  if (mode === "login") {
    expectEqual("turning Open at login on", await call(main, "plugin:autostart|enable", {}), { value: null });
    return;
  }
  // The first start with sites asks once for the sign-up (the later modes share its profile); it is answered
  // first so that it covers no screenshot.
  if (mode === "tampered") {
    await until("the sign-up prompt", () => main.evaluate(() => document.querySelector('[role="dialog"]') !== null));
    await pressButtonIn(main, "Not now");
    await until("the sign-up prompt to close", () => main.evaluate(() => document.querySelector('[role="dialog"]') === null));
  }

  if (mode === "tampered") {
    expectEqual("the offer's buttons", await bannerButtons(main), ["What's new", "Later", "Update"]);
    await shot(main, "update-available");
    await pressInBanner(main, "What's new");
    await until("the What's new dialog", () => main.$('[role="dialog"] .whats-new-notes'));
    expectEqual(
      "the dialog's title and notes",
      await main.evaluate(() => [
        document.querySelector('[role="dialog"] h2')?.textContent,
        document.querySelector('[role="dialog"] .whats-new-notes')?.textContent,
      ]),
      [`What's new in Varlo ${version}`, notes],
    );
    await shot(main, "update-whats-new");
    await main.evaluate(() => document.querySelector('[role="dialog"] [aria-label="Close"]')?.click());
    await until("the dialog to close", async () => !(await main.$('[role="dialog"]')));

    const texts = await recordBannerTexts(main);
    await pressInBanner(main, "Update");
    const failure = "The update could not be downloaded: The signature verification failed";
    await until("the failed form", async () => (await bannerText(main)) === failure, 60);
    check("the download showed before the failure", texts[0]?.startsWith("Downloading…"), JSON.stringify(texts));
    expectEqual("the failed form's buttons", await bannerButtons(main), ["Later", "Retry"]);
    await shot(main, "update-failed");
  } else if (mode === "ready") {
    expectEqual("the ready form's buttons", await bannerButtons(main), ["What's new", "Later", "Restart to update"]);
    await shot(main, "update-ready");
    const texts = await recordBannerTexts(main);
    await pressInBanner(main, "Restart to update");
    // The install of a downloaded package ends the app at once; whatever the page still showed went to the console.
    await until("the app to end", () => main.evaluate(() => false).catch(() => true), 60);
    check("no download before the install", !texts.some((text) => text.startsWith("Downloading")), JSON.stringify(texts));
  } else {
    const texts = await recordBannerTexts(main);
    await pressInBanner(main, "Update");
    const partWay = (text) => /^Downloading… ([1-9]|[1-9][0-9])%$/.test(text);
    await until("the download's percentage", async () => partWay((await bannerText(main)) ?? ""), 60);
    await shot(main, "update-downloading");
    await until("the installing form", () => texts.includes(`Installing Varlo ${version}…`), 60);
    check("the percentage grew", new Set(texts.filter(partWay)).size > 1, JSON.stringify(texts));
    await until("the app to end", () => main.evaluate(() => false).catch(() => true), 60);
  }
});
