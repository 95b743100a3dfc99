// The page's side of bench/page/run: drives the real app's main window through the web engine's remote debugging
// and its daemon peer (daemon_peer.cpp, a second client of the same demo daemon), and prints one BENCH line per
// figure. Everything in the page goes through the page's own door to the native side, window.__VARLO__.
//
//   node page.mjs <debug port> <ui package.json> <daemon peer program> [<file for the hop pass's page marks>]
//
// With the fourth argument, a last pass makes HOP_CALLS calls of each kind with the page's marks traced (hops.mjs),
// and writes the marks there.
//
// Exits 1, saying why, when the page or the daemon cannot be reached or the events arrive lost or out of order.

import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { performance } from "node:perf_hooks";
import { createInterface } from "node:readline";
import { writeFileSync } from "node:fs";
import { until } from "../../app/tests/gui/bridge_lib.mjs";
import { recordCalls } from "./hops.mjs";

const [port, uiPackage, peerProgram, marksPath] = process.argv.slice(2);

// Calls per kind in each round; the kinds take turns so that the machine's noise falls on all of them alike.
const ROUNDS = 5;
const CALLS = 400;
const WARM_UP = 200;
// The site whose changes the demo daemon bursts: a stopped one, which nothing else in the demo changes.
const BURST_SITE = "docs.local";
const BURST = 10000;
const BURSTS = 3;
// Changes per second the page's listener must take at least.
const GOAL_RATE = 10000;
const HOP_CALLS = 2000;

function bench(figure, value, floorName, floorValue, ratio, goal) {
  console.log(["BENCH", figure, value, floorName, floorValue, ratio, goal].join("\t"));
}

const us = (value) => `${value.toFixed(0)} us`;
const ms = (value) => `${value.toFixed(1)} ms`;
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// The page's clock is coarsened to 100 us steps (with jitter that keeps it unbiased), so a percentile of page
// timings is read between the two steps around it, in proportion to the samples on each side.
const PAGE_CLOCK_STEP = 100;

function percentile(sorted, q) {
  const at = Math.min(sorted.length - 1, Math.floor(sorted.length * q));
  const value = sorted[at];
  const below = sorted.filter((v) => v < value).length / sorted.length;
  const upTo = sorted.filter((v) => v <= value).length / sorted.length;
  if (upTo === below) return value;
  return value - PAGE_CLOCK_STEP + PAGE_CLOCK_STEP * ((q - below) / (upTo - below));
}

function percentiles(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { p50: percentile(sorted, 0.5), p99: percentile(sorted, 0.99) };
}

// The daemon peer: one command line in, one answer line out.
function startPeer() {
  const child = spawn(peerProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const read = async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error("the daemon peer ended");
    if (value.startsWith("error ")) throw new Error(`daemon peer: ${value.slice(6)}`);
    return value;
  };
  return {
    ready: read(),
    async ask(line) {
      child.stdin.write(`${line}\n`);
      return read();
    },
    end() {
      child.stdin.end();
    },
  };
}

// Sequential calls of `cmd` from the page, each timed in the page, with the page idle for a millisecond or more
// before each call when `idle`; microseconds.
function timeCalls(page, cmd, count, idle = false) {
  return page.evaluate(
    async (cmd, count, idle) => {
      const bridge = window.__VARLO__;
      const samples = [];
      for (let i = 0; i < count; i += 1) {
        if (idle) await new Promise((resolve) => setTimeout(resolve, 1));
        const start = performance.now();
        await bridge.invoke(cmd, {});
        samples.push((performance.now() - start) * 1000);
      }
      return samples;
    },
    cmd,
    count,
    idle,
  );
}

async function roundTrips(page, peer) {
  await timeCalls(page, "settings_get", WARM_UP);
  await timeCalls(page, "app_edition", WARM_UP);
  await peer.ask(`calls varlo_settings_get ${WARM_UP}`);
  await peer.ask(`hopped varlo_settings_get ${WARM_UP}`);
  const page_daemon = [];
  const page_echo = [];
  const client = { p50: [], p99: [] };
  const hopped = { p50: [], p99: [] };
  const echoIdle = [];
  const clientIdle = { p50: [], p99: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    page_daemon.push(...(await timeCalls(page, "settings_get", CALLS)));
    page_echo.push(...(await timeCalls(page, "app_edition", CALLS)));
    const [p50, p99] = (await peer.ask(`calls varlo_settings_get ${CALLS}`)).split(" ").map(Number);
    client.p50.push(p50);
    client.p99.push(p99);
    const [h50, h99] = (await peer.ask(`hopped varlo_settings_get ${CALLS}`)).split(" ").map(Number);
    hopped.p50.push(h50);
    hopped.p99.push(h99);
    echoIdle.push(...(await timeCalls(page, "app_edition", CALLS, true)));
    const [i50, i99] = (await peer.ask(`idle varlo_settings_get ${CALLS}`)).split(" ").map(Number);
    clientIdle.p50.push(i50);
    clientIdle.p99.push(i99);
  }
  const daemon = percentiles(page_daemon);
  const echo = percentiles(page_echo);
  // The peer's percentiles are per round; their median stands for the run.
  const floor = { p50: echo.p50 + median(client.p50), p99: echo.p99 + median(client.p99) };
  const floorName = (p) => `page echo ${p} ${us(echo[p])} + client call ${p} ${us(floor[p] - echo[p])}`;
  bench("page round trip p50", us(daemon.p50), floorName("p50"), us(floor.p50), (daemon.p50 / floor.p50).toFixed(2), "<= 2");
  bench("page round trip p99", us(daemon.p99), floorName("p99"), us(floor.p99), (daemon.p99 / floor.p99).toFixed(2), "-");
  // Where the rest goes: the app's part of the round trip against the same client behind the two thread hops a
  // page's call takes (the main thread to the runtime's pool and back).
  const appPart = daemon.p50 - echo.p50;
  const hoppedP50 = median(hopped.p50);
  bench("page round trip p50 less page echo p50", us(appPart), "client call p50 from another thread on a pool of two", us(hoppedP50), (appPart / hoppedP50).toFixed(2), "-");
  const idleEcho = percentiles(echoIdle).p50;
  const idleClient = median(clientIdle.p50);
  bench("page echo p50, each call after 1 ms idle", us(idleEcho), "page echo p50", us(echo.p50), (idleEcho / echo.p50).toFixed(2), "-");
  bench("client call p50, each call after 1 ms idle", us(idleClient), "client call p50", us(median(client.p50)), (idleClient / median(client.p50)).toFixed(2), "-");
}

// Installs the page's counter: the bridge listener of daemon events, and the window's query cache (found through
// React's root, as the page holds it) for the moment its site list shows a given change.
function installCounter(page) {
  return page.evaluate(async (site) => {
    const root = document.getElementById("root");
    const container = root && Object.keys(root).find((key) => key.startsWith("__reactContainer$"));
    let client;
    for (const fibers = container ? [root[container]] : []; fibers.length > 0 && !client; ) {
      const fiber = fibers.pop();
      if (!fiber) continue;
      const candidate = fiber.memoizedProps?.client;
      if (candidate && typeof candidate.getQueryCache === "function") client = candidate;
      fibers.push(fiber.child, fiber.sibling);
    }
    if (!client) throw new Error("the page's query cache was not found");
    const counter = { site, client, expected: 0, last: 0, seen: 0, merged: 0, reordered: 0 };
    const now = () => performance.timeOrigin + performance.now();
    await window.__VARLO__.listen("daemon-event", ({ payload }) => {
      if (payload.type !== "site_changed" || payload.data.id !== site) return;
      const requests = payload.data.requests;
      // Changes still waiting for a busy page are merged into the latest one; none may come back out of order.
      if (requests !== counter.expected) {
        if (requests > counter.expected) counter.merged += requests - counter.expected;
        else counter.reordered += 1;
      }
      counter.expected = requests + 1;
      counter.seen += 1;
      if (requests === counter.last) counter.listenerAt = now();
    });
    client.getQueryCache().subscribe((event) => {
      if (counter.cacheAt !== undefined || event.type !== "updated" || event.query.queryKey[0] !== "sites") return;
      const entry = event.query.state.data?.find((s) => s.id === site);
      if (entry && entry.requests === counter.last) counter.cacheAt = now();
    });
    window.__benchCounter = counter;
  }, BURST_SITE);
}

// Readies the counter for the changes first..last and answers the current site's requests from the cache.
function armCounter(page) {
  return page.evaluate((burst) => {
    const counter = window.__benchCounter;
    const entry = counter.client.getQueryData(["sites"])?.find((s) => s.id === counter.site);
    if (!entry) return undefined;
    Object.assign(counter, { expected: entry.requests + 1, last: entry.requests + burst, seen: 0, merged: 0 });
    Object.assign(counter, { reordered: 0, listenerAt: undefined, cacheAt: undefined });
    return { requests: entry.requests };
  }, BURST);
}

async function events(page, peer) {
  await installCounter(page);
  const rates = [];
  const seen = [];
  const client = [];
  const listener = [];
  const cache = [];
  for (let burst = 0; burst < BURSTS; burst += 1) {
    const { requests: before } = await until("the site list in the page's cache", () => armCounter(page), 60);
    const requestedAt = performance.timeOrigin + performance.now();
    const answer = await peer.ask(`burst ${BURST_SITE} ${BURST}`);
    const [last, clientMs] = answer.split(" ").map(Number);
    if (last !== before + BURST) throw new Error(`the burst ended at ${last}, not ${before + BURST}`);
    const counter = await until(
      "the last change at the listener and in the cache",
      () =>
        page.evaluate(() => {
          const { seen, merged, reordered, listenerAt, cacheAt } = window.__benchCounter;
          return listenerAt !== undefined && cacheAt !== undefined && { seen, merged, reordered, listenerAt, cacheAt };
        }),
      120,
    );
    if (counter.reordered > 0 || counter.seen + counter.merged !== BURST)
      throw new Error(`of ${BURST} changes the listener saw ${counter.seen}, ${counter.merged} merged, ${counter.reordered} out of order`);
    seen.push(counter.seen);
    const toListener = counter.listenerAt - requestedAt;
    listener.push(toListener);
    cache.push(counter.cacheAt - requestedAt);
    rates.push(BURST / (toListener / 1000));
    client.push(BURST / (clientMs / 1000));
  }
  const rate = median(rates);
  const clientRate = median(client);
  // Changes the page has not taken yet are merged into the latest, so the rate is how fast the page's state follows
  // the daemon's: the burst's changes over the time until its last one reached the listener.
  const figure = `site_changed at the page listener (${BURST} in a burst, the last one kept, none reordered)`;
  bench(figure, `${rate.toFixed(0)}/s`, "goal", `${GOAL_RATE}/s`, (rate / GOAL_RATE).toFixed(2), ">= 1");
  bench(figure, `${rate.toFixed(0)}/s`, "the same burst at a client of its own", `${clientRate.toFixed(0)}/s`, (rate / clientRate).toFixed(2), "-");
  bench(`of ${BURST} site_changed in a burst, handed to the page's listener`, `${median(seen)}`, "the rest merged while the page was busy", "-", "-", "-");
  const toCache = median(cache);
  const toListener = median(listener);
  bench(`last of ${BURST} site_changed in the cache's site list`, ms(toCache), "last at the page listener", ms(toListener), (toCache / toListener).toFixed(2), "-");
}

const puppeteer = createRequire(uiPackage)("puppeteer-core");
let browser;
let peer;
try {
  browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = await until(
    "the main window's page",
    async () => (await browser.pages()).find((p) => p.url() === "varlo://localhost/"),
    60,
  );
  await until(
    "the app's connection to the daemon",
    () => page.evaluate(() => window.__VARLO__.invoke("daemon_connection", {}).then((c) => c.state === "connected")),
    60,
  );
  peer = startPeer();
  await peer.ready;
  await roundTrips(page, peer);
  await events(page, peer);
  if (marksPath) writeFileSync(marksPath, JSON.stringify(await recordCalls(page, HOP_CALLS)));
} catch (error) {
  console.error(`bench/page: ${error.message}`);
  process.exitCode = 1;
} finally {
  peer?.end();
  await browser?.disconnect();
}
