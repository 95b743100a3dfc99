// The page on the demo daemon: the main window lists the demo's sites, a site switched on from its row shows
// starting at once and then the demo's running state, and a site's detail shows its log as it streams in.
//
// node page_demo.mjs <debugging port> <path of ui/package.json> <artefacts>

import { expectEqual, screenshotSettled, until, withWindows, withoutSignupPrompt } from "./bridge_lib.mjs";

const [port, uiPackage, artefacts] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main }) => {
  await withoutSignupPrompt(main);
  const rows = () => main.evaluate(() => [...document.querySelectorAll("[data-site]")].map((row) => row.dataset.site));
  await until("the demo's sites in the main window", async () => (await rows()).length === 7, 60);
  await screenshotSettled(main, `${artefacts}/demo-main.png`);

  // Every state the row passes through, recorded as the page draws it.
  const tone = () => main.evaluate(() => document.querySelector('[data-site="old.example.net"] .status-dot')?.dataset.tone);
  expectEqual("the stopped site's row", await tone(), "off");
  await main.evaluate(() => {
    const row = document.querySelector('[data-site="old.example.net"]');
    const now = () => row.querySelector(".status-dot")?.dataset.tone;
    window.__seen = [now()];
    new MutationObserver(() => {
      if (now() !== window.__seen.at(-1)) window.__seen.push(now());
    }).observe(row, { subtree: true, childList: true, attributes: true });
  });
  await main.click('[aria-label="old.example.net on"]');
  await until("the demo's running state", async () => (await tone()) === "live", 30);
  expectEqual("the row's states in order", await main.evaluate(() => window.__seen), ["off", "starting", "live"]);

  // The detail's activity grows as the demo's log streams in.
  await main.click('[data-site="myapp.local"] .site-row-open');
  const lastLine = () => main.evaluate(() => [...document.querySelectorAll(".activity-line")].at(-1)?.textContent);
  await until("the first lines", lastLine, 30);
  const first = await lastLine();
  await until("a newer line streaming in", async () => (await lastLine()) !== first, 30);
  await screenshotSettled(main, `${artefacts}/demo-detail-streaming.png`);
});
