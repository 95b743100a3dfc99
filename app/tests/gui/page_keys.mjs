// The create-tunnel and API keys dialogs on the demo daemon: a quick tunnel's pending row becomes the daemon's
// site, and a key added from the keys dialog brings its account's domains into the create form. Screenshots of
// both dialogs in their main states go into the artefact folder.
//
// node page_keys.mjs <debugging port> <path of ui/package.json> <artefacts>

import { check, expectEqual, pressButtonIn, screenshotSettled, until, withWindows, withoutSignupPrompt } from "./bridge_lib.mjs";

const [port, uiPackage, artefacts] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main }) => {
  await withoutSignupPrompt(main);
  const rows = () => main.evaluate(() => [...document.querySelectorAll("[data-site]")].map((row) => row.dataset.site));
  const pressButton = (text) => pressButtonIn(main, text);
  const shot = (name) => screenshotSettled(main, `${artefacts}/${name}.png`);
  const text = (selector) => main.evaluate((s) => document.querySelector(s)?.textContent?.trim() ?? "", selector);

  await until("the demo's sites in the main window", async () => (await rows()).length === 7, 60);
  const before = await rows();

  // A quick tunnel: the kinds, the form with a tested target, then the pending row that becomes the daemon's site.
  await pressButton("Create tunnel");
  await until("the kind picker", async () => (await text(".dialog-title")) === "Create tunnel");
  await shot("create-kinds");
  await main.evaluate(() => document.querySelectorAll(".kind-choice")[1].click());
  await until("the quick form", async () => (await text(".dialog-title")) === "Quick tunnel");
  await main.type('[aria-label="Target port"]', "5173");
  await pressButton("Test connection");
  await until("the connection test's answer", async () => (await text(".target-check")).length > 0);
  check("the target answers", (await text(".target-check-ok")).includes("Something answers"), await text(".target-check"));
  await shot("create-quick-form");
  await main.evaluate(() => {
    window.__pending = [];
    new MutationObserver(() => {
      for (const row of document.querySelectorAll("[data-site]"))
        if (row.dataset.site.startsWith("pending-") && !window.__pending.includes(row.dataset.site))
          window.__pending.push(row.dataset.site);
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  await pressButton("Start");
  await until("the daemon's quick site", async () => {
    const now = await rows();
    return now.length === before.length + 1 && now.every((id) => !id.startsWith("pending-"));
  }, 30);
  expectEqual("pending rows seen before the answer", (await main.evaluate(() => window.__pending)).length, 1);
  const created = (await rows()).filter((id) => !before.includes(id));
  check("the new row is the daemon's quick site", created.length === 1 && created[0].startsWith("quick-"), created);
  await shot("create-quick-done");

  // A key for an account no key opens yet.
  await pressButton("API keys");
  await until("the key cards", async () => (await main.$$(".key-card")).length === 2);
  await shot("keys-dialog");
  await pressButton("+ Add another key");
  await until("the add-key dialog", async () => (await main.$('[aria-label="API key"]')) !== null);
  await main.type('[aria-label="API key"]', "demo-studio-gui");
  await main.evaluate(() => document.querySelector('[aria-label="API key"]').blur());
  await until("the verified key", async () => (await text(".key-verify-ok")).includes("Studio North"));
  expectEqual("the verification line", await text(".key-verify-ok"), "Opens 1 account: Studio North (1 domain)");
  await shot("keys-add-verified");
  const field = await main.evaluate(() => document.querySelector('[aria-label="API key"]').value);
  expectEqual("the key text stays in its field until saved", field, "demo-studio-gui");
  await pressButton("Add key");
  await until("the new key's card", async () => (await main.$$(".key-card")).length === 3, 30);
  await until("the key field gone", async () => (await main.$('[aria-label="API key"]')) === null);
  await shot("keys-dialog-added");
  await main.keyboard.press("Escape");
  await until("the keys dialog closed", async () => (await main.$(".keys-dialog")) === null);

  // The new account's domain in the create form.
  await pressButton("Create tunnel");
  await until("the kind picker", async () => (await main.$$(".kind-choice")).length === 3);
  await main.evaluate(() => document.querySelectorAll(".kind-choice")[2].click());
  await until("the first zone filled in", async () => (await text('[aria-label="Choose domain"]')).startsWith("."));
  await main.type("#site-name", "shop");
  await main.click('[aria-label="Choose domain"]');
  await until("the zone menu", async () => (await main.$$(".menu-group-label")).length > 0);
  const groups = await main.evaluate(() => [...document.querySelectorAll(".menu-group-label")].map((g) => g.textContent));
  check("the new account's group, named by its key", groups.includes("Studio Northvia Key 1"), groups);
  check("its domain", (await text(".zone-popup")).includes("studio-north.dev"), await text(".zone-popup"));
  await shot("create-domain-zones");
  const html = await main.evaluate(() => document.documentElement.outerHTML + JSON.stringify(localStorage));
  check("the key text is nowhere in the page", !html.includes("demo-studio-gui"));
});
