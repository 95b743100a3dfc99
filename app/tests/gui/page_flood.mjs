// A burst from the daemon larger than every limit of the events waiting for the page: 10 MiB of events that never
// merge, hundreds of log lines of one source, sites changing many times over (one removed and created again while its
// changes wait, one flapping between failed and running) and the download's progress. The page must end holding each
// site's latest state. The burst comes a few seconds after the subscription, once the page has its site list; the
// shell script then checks how the skipped log lines were reported.
//
// node page_flood.mjs <debugging port> <path of ui/package.json> <folder for files> <fake daemon program>

import { check, expectEqual, startFakeDaemon, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage, work, fakeDaemon] = process.argv.slice(2);
const ROUNDS = 120;
const site = (id, requests, status = "running") => ({
  id,
  kind: "local",
  address: `${id}.local`,
  urls: [`https://${id}.local`],
  target: "http://127.0.0.1:3000",
  status,
  enabled: true,
  auto_start: false,
  started_at: "2026-01-02T03:04:05Z",
  started_by: { kind: "desktop" },
  requests,
});
const changed = (value) => ({ type: "site_changed", data: value });
const line = (n) => ({
  type: "log",
  data: {
    at: `2026-01-02T03:04:${String(n % 60).padStart(2, "0")}Z`,
    level: "info",
    source: "s1",
    message: `line ${n}`,
  },
});

const burst = [];
for (let i = 0; i < 40; i += 1)
  burst.push({ type: "action", data: { by: { kind: "desktop" }, description: `${i} ${"x".repeat(256 * 1024)}` } });
for (let n = 1; n <= ROUNDS; n += 1) {
  burst.push(changed(site("s1", n)), changed(site("s2", n)), changed(site("s3", n, n % 2 ? "failed" : "running")));
  for (let k = 0; k < 3; k += 1) burst.push(line(n * 3 + k));
  if (n === ROUNDS / 2) burst.push({ type: "site_removed", data: { id: "s2" } });
  burst.push({ type: "download_progress", data: { downloaded: n, total: ROUNDS } });
}
const SCRIPT = {
  varlo_sites: { result: [site("s1", 0), site("s2", 0), site("s3", 0)] },
  varlo_subscribe_events: { subscription: "7", items: burst, delay_ms: 5000 },
};

// Runs in a page: its query cache, found through the React tree under the page's root element.
const CACHE = `(() => {
  const root = document.getElementById("root");
  const key = Object.keys(root).find((name) => name.startsWith("__reactContainer$"));
  const stack = [root[key]];
  while (stack.length) {
    const fiber = stack.pop();
    if (!fiber) continue;
    const client = fiber.memoizedProps?.client;
    if (client && typeof client.getQueryData === "function") return client;
    stack.push(fiber.sibling, fiber.child);
  }
  throw new Error("no query cache in the page");
})()`;

await withWindows(port, uiPackage, async ({ main }) => {
  await main.evaluate(async (cache) => {
    const client = (0, eval)(cache);
    window.__flood = { events: 0, first: null };
    await window.__VARLO__.listen("daemon-event", () => {
      if (window.__flood.events++ === 0)
        window.__flood.first = { sites: client.getQueryData(["sites"]) ?? null, fetching: client.isFetching() };
    });
  }, CACHE);

  let daemon;
  try {
    daemon = startFakeDaemon(fakeDaemon, work, SCRIPT);
    const latest = (cachedSites) =>
      (cachedSites ?? [])
        .map(({ id, status, requests }) => ({ id, status, requests }))
        .sort((a, b) => (a.id < b.id ? -1 : 1));
    const sites = await until(
      "the burst's last changes in the page",
      async () => {
        const cached = await main.evaluate((cache) => (0, eval)(cache).getQueryData(["sites"]) ?? null, CACHE);
        return cached?.some((s) => s.id === "s1" && s.requests === ROUNDS) && cached;
      },
      90,
    );
    const first = await main.evaluate(() => window.__flood.first);
    check(
      "the page had its site list, not being fetched, when the burst came",
      first?.sites?.length === 3 && first.fetching === 0,
      JSON.stringify(first),
    );
    expectEqual("each site's latest state", latest(sites), [
      { id: "s1", status: "running", requests: ROUNDS },
      { id: "s2", status: "running", requests: ROUNDS },
      { id: "s3", status: "running", requests: ROUNDS },
    ]);
    const events = await main.evaluate(() => window.__flood.events);
    check("waiting events were merged or skipped", events < burst.length, `${events} of ${burst.length}`);
    expectEqual(
      "the download's latest progress",
      await main.evaluate((cache) => (0, eval)(cache).getQueryData(["cloudflared", "download"]) ?? null, CACHE),
      { downloaded: ROUNDS, total: ROUNDS },
    );
  } finally {
    daemon?.kill("SIGTERM");
  }
});
