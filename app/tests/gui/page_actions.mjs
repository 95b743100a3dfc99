// A site started from the main window's page: the row shows it starting as soon as the switch is pressed, before
// the daemon answers, and then the state the daemon answered. The row's state is read from its status dot's tone.
//
// node page_actions.mjs <debugging port> <path of ui/package.json> <folder for files> <fake daemon program>


import { check, expectEqual, startFakeDaemon, until, withWindows, withoutSignupPrompt } from "./bridge_lib.mjs";

const [port, uiPackage, work, fakeDaemon] = process.argv.slice(2);
const SITE = {
  id: "s1",
  kind: "local",
  address: "blog.local",
  urls: ["https://blog.local"],
  target: "http://127.0.0.1:3000",
  status: "stopped",
  enabled: false,
  auto_start: false,
  started_by: { kind: "desktop" },
  requests: 0,
};
// The answer to the start comes a little later, so the page's own state shows first.
const SCRIPT = {
  varlo_sites: { result: [SITE] },
  varlo_site_start: { result: { ...SITE, status: "running", enabled: true }, delay_ms: 500 },
};

await withWindows(port, uiPackage, async ({ main }) => {
  await withoutSignupPrompt(main);
  let daemon;
  try {
    daemon = startFakeDaemon(fakeDaemon, work, SCRIPT);

    // The connection brings the list in (its move to "connected" fetches every query in use).
    const tone = () => main.evaluate(() => document.querySelector('[data-site="s1"] .status-dot')?.dataset.tone);
    await until("the site's row", async () => (await tone()) === "off", 40);

    // Every state the row passes through, recorded as the page draws it.
    await main.evaluate(() => {
      const row = document.querySelector('[data-site="s1"]');
      const now = () => row.querySelector(".status-dot")?.dataset.tone;
      window.__seen = [now()];
      new MutationObserver(() => {
        if (now() !== window.__seen.at(-1)) window.__seen.push(now());
      }).observe(row, { subtree: true, childList: true, attributes: true });
    });
    await main.click('[aria-label="blog.local on"]');
    await until("the daemon's answer", async () => (await tone()) === "live");
    expectEqual("the row's states in order", await main.evaluate(() => window.__seen), ["off", "starting", "live"]);
    check(
      "the switch is on",
      (await main.evaluate(() => document.querySelector('[aria-label="blog.local on"]').getAttribute("aria-checked"))) ===
        "true",
      "still off",
    );
  } finally {
    daemon?.kill("SIGTERM");
  }
});
