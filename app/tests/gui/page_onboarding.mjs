// The first run on a demo daemon started empty (no sites, no keys, an untrusted local certificate): the main window
// shows the onboarding; walking its steps trusts the certificate, adds a key under its default name, and finishing
// opens the create-tunnel dialog over the site list. A screenshot of each step goes into the artefact folder, and
// axe-core checks each step (checkAccessibility).
//
// node page_onboarding.mjs <debugging port> <path of ui/package.json> <artefacts>

import {
  check,
  checkAccessibility,
  expectEqual,
  pressButtonIn,
  screenshotSettled,
  until,
  untilSettled,
  withWindows,
} from "./bridge_lib.mjs";

const [port, uiPackage, artefacts] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main }) => {
  const text = (selector) => main.evaluate((s) => document.querySelector(s)?.textContent?.trim() ?? "", selector);
  const texts = (selector) =>
    main.evaluate((s) => [...document.querySelectorAll(s)].map((element) => element.textContent.trim()), selector);
  const current = () => text('[aria-current="step"]');
  const pressButton = (wanted) => pressButtonIn(main, wanted);
  // Nothing sticks out of the window sideways, and no text is cut inside its own box.
  const fits = () =>
    main.evaluate(() => {
      const page = document.querySelector(".onboarding");
      const clipped = [...document.querySelectorAll(".onboarding button, .onboarding h1, .onboarding-kind")].filter(
        (element) => element.scrollWidth > element.clientWidth + 1,
      );
      return page.scrollWidth <= page.clientWidth && clipped.length === 0;
    });
  const shot = async (name) => {
    await untilSettled(main, name);
    check(`${name} fits the window`, await fits(), "something overflows");
    await screenshotSettled(main, `${artefacts}/${name}.png`);
    await checkAccessibility(main, uiPackage, name);
  };

  await until("the onboarding in the main window", async () => (await main.$(".onboarding")) !== null, 60);
  expectEqual("the steps", await texts(".setup-progress li"), [
    "1cloudflared",
    "2Local certificate",
    "3Cloudflare",
    "4Finish",
  ]);
  expectEqual("the first step", await current(), "1cloudflared");
  const strip = await main.evaluate(() => {
    const element = document.querySelector(".onboarding-drag");
    return { height: element.getBoundingClientRect().height, region: element.hasAttribute("data-drag-region") };
  });
  expectEqual("a 40-pixel strip drags the window", strip, { height: 40, region: true });
  expectEqual(
    "the current step's pill in the icon-tile colour",
    await main.evaluate(() => getComputedStyle(document.querySelector('[aria-current="step"]')).backgroundColor),
    "rgb(38, 38, 43)",
  );

  // The demo daemon has its managed copy and a system one: both cards show, the managed copy chosen.
  await until("both cloudflared choices", async () => (await main.$$('[role="radio"]')).length === 2);
  expectEqual(
    "the choice in force",
    await main.evaluate(() =>
      [...document.querySelectorAll('[role="radio"]')].map((radio) => radio.getAttribute("aria-checked")),
    ),
    ["false", "true"],
  );
  await shot("onboarding-1-cloudflared");
  await pressButton("Continue");

  await until("the certificate step", async () => (await current()) === "2Local certificate");
  await shot("onboarding-2-certificate");
  await pressButton("Trust certificate");

  // Trusted, it moves on; the demo has no keys, so the key entry shows.
  await until("the Cloudflare step", async () => (await current()) === "3Cloudflare", 30);
  await until("the key entry", async () => (await main.$('[aria-label="API key"]')) !== null);
  await shot("onboarding-3-cloudflare");
  expectEqual(
    "the masked key's letter spacing, in em",
    await main.evaluate(() => {
      const style = getComputedStyle(document.querySelector('[aria-label="API key"]'));
      return Math.round((parseFloat(style.letterSpacing) / parseFloat(style.fontSize)) * 100) / 100;
    }),
    0.2,
  );
  await main.type('[aria-label="API key"]', "demo-onboarding-gui");
  await main.evaluate(() => document.querySelector('[aria-label="API key"]').blur());
  await until("the verified key", async () => (await text(".key-verify-ok")).startsWith("Opens 1 account"));
  await shot("onboarding-3-cloudflare-verified");
  await pressButton("Add key");

  await until("the Finish step", async () => (await current()) === "4Finish", 30);
  await until("the settings rows", async () => (await main.$$(".onboarding-rows .settings-row")).length === 6);
  expectEqual("the defaults", await texts(".onboarding-rows .settings-row-title"), [
    "Open at login",
    "Tell me when a tunnel stops working",
    "Command line",
    "Agent skill",
    "Install updates automatically",
    "Share anonymous usage counts",
  ]);
  await shot("onboarding-4-finish");
  await main.evaluate(() => document.querySelector(".onboarding-footer").scrollIntoView());
  await shot("onboarding-4-finish-footer");
  await pressButton("Create your first tunnel");

  await until("the create dialog", async () => (await text(".dialog-title")) === "Create tunnel");
  check("the onboarding is gone", (await main.$(".onboarding")) === null, "still shown");
  check("the site list shows behind the dialog", (await main.$(".site-list-screen")) !== null, "no site list");
  expectEqual(
    "the welcome flag",
    await main.evaluate(() => localStorage.getItem("varlo.welcome")),
    '{"on":true}',
  );
  await screenshotSettled(main, `${artefacts}/onboarding-5-create.png`);

  // The key added in the onboarding took the default name.
  await main.keyboard.press("Escape");
  await until("the create dialog closed", async () => (await main.$(".dialog-popup")) === null);
  await pressButton("API keys");
  await until("the key card", async () => (await main.$$(".key-card")).length === 1, 30);
  expectEqual("the key's name", await text(".key-card-name"), "Key 1");
  const html = await main.evaluate(() => document.documentElement.outerHTML + JSON.stringify(localStorage));
  check("the key text is nowhere in the page", !html.includes("demo-onboarding-gui"));
});
