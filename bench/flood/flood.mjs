// The page's side of bench/flood/flood_run: opens a site's detail in the real app's main window, so that the page
// follows the site's log as a person would, lets the app idle, then has the demo daemon flood it through the flood peer
// (flood_peer.cpp) and waits out the time after. Meanwhile it counts what reaches the pages' listeners and times
// page calls. It writes the moments the shell script cuts its memory samples at, and the figures the shell script
// needs from the flood, to <marks> as "name value" lines (times in milliseconds since the epoch), and prints its own
// BENCH lines.
//
//   node flood.mjs steady|large <debug port> <ui package.json> <flood peer program> <marks>
//
// steady: the site's events and followed lines for VARLO_BENCH_FLOOD_SECONDS (default 60), then 20 s after; large:
// LARGE_EVENTS `log` events of LARGE_BYTES each, then 30 s after. VARLO_BENCH_IDLE_SECONDS (default 10) sets the idle
// phase before either. Exits 1, saying why, when the page or the daemon cannot be reached.

import { execFile } from "node:child_process";
import { appendFileSync } from "node:fs";
import { promisify } from "node:util";
import { until, withWindows, withoutSignupPrompt } from "../../app/tests/gui/bridge_lib.mjs";

const [kind, port, uiPackage, peerProgram, marks] = process.argv.slice(2);
const IDLE_SECONDS = Number(process.env.VARLO_BENCH_IDLE_SECONDS ?? 10);
const FLOOD_SECONDS = Number(process.env.VARLO_BENCH_FLOOD_SECONDS ?? 60);
// The large flood: near the client's message limit of 10 MiB.
const LARGE_EVENTS = 400;
const LARGE_BYTES = 9_000_000;
const large = kind === "large";
const LABEL = large ? "large log flood" : "flood";
// The shell script reads the memory 20 s (large: 30 s) after the flood; a little more is waited so that samples lie
// on both sides.
const AFTER_SECONDS = large ? 31 : 21;
// The site the daemon floods and whose log the page follows: a running one.
const SITE = "myapp.local";
// The relays are held once more than this waits for one window's page.
const HOLD_BYTES = 8 << 20;
// A page call during the flood must be answered within this.
const CALL_GOAL_MS = 1000;

const sleep = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));
const mark = (name, value = Date.now()) => appendFileSync(marks, `${name} ${value}\n`);

function bench(figure, value, floorName, floorValue, ratio, goal) {
  console.log(["BENCH", figure, value, floorName, floorValue, ratio, goal].join("\t"));
}

// Counts in a page what its listeners receive: the daemon's events and the followed log's lines, and the batches they
// come in. The bridge hands a batch out in one task, item by item, so a batch ends at the first microtask after it;
// its size is what waited for the page, counted as the queue counts it (the event's name and its payload's JSON).
function installCounter(page) {
  return page.evaluate(async () => {
    const counter = { items: 0, lines: 0, changes: 0, batches: 0, batch: 0, largest: 0, lastAt: 0 };
    const take = (event) => ({ payload }) => {
      if (counter.batch === 0) {
        counter.batches += 1;
        queueMicrotask(() => {
          counter.largest = Math.max(counter.largest, counter.batch);
          counter.batch = 0;
        });
      }
      counter.batch += event.length + JSON.stringify(payload).length;
      counter.items += 1;
      if (event === "followed-log" || payload.type === "log") counter.lines += 1;
      else if (payload.type === "site_changed") counter.changes += 1;
      counter.lastAt = performance.timeOrigin + performance.now();
    };
    await window.__VARLO__.listen("daemon-event", take("daemon-event"));
    await window.__VARLO__.listen("followed-log", take("followed-log"));
    window.__floodCounter = counter;
  });
}

const readCounter = (page) => page.evaluate(() => ({ ...window.__floodCounter }));

// Calls from the page, one after another with a pause between, until stopped: one that goes to the daemon and one
// the app answers itself. Each is timed in the page, from the call to its answer.
function startCalls(page) {
  return page.evaluate(() => {
    const calls = { stop: false, samples: [], failed: 0 };
    calls.done = (async () => {
      const bridge = window.__VARLO__;
      for (let i = 0; !calls.stop; i += 1) {
        const cmd = i % 2 ? "app_edition" : "settings_get";
        const start = performance.now();
        await bridge.invoke(cmd, {}).catch(() => {
          calls.failed += 1;
        });
        calls.samples.push({ cmd, ms: performance.now() - start });
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    })();
    window.__floodCalls = calls;
  });
}

const stopCalls = (page) =>
  page.evaluate(async () => {
    const calls = window.__floodCalls;
    calls.stop = true;
    await calls.done;
    return { samples: calls.samples, failed: calls.failed };
  });

await withWindows(port, uiPackage, async ({ main, popover }) => {
  await until(
    "the app's connection to the daemon",
    () => main.evaluate(() => window.__VARLO__.invoke("daemon_connection", {}).then((c) => c.state === "connected")),
    60,
  );
  await withoutSignupPrompt(main);
  await until("the site list", () => main.evaluate((site) => document.querySelector(`[data-site="${site}"]`) !== null, SITE), 60);
  // The site's detail follows its log while it is open.
  await main.click(`[data-site="${SITE}"] .site-row-open`);
  await until("the site's activity", () => main.evaluate(() => document.querySelector(".activity-line") !== null), 30);
  const pages = { main, popover };
  for (const page of Object.values(pages)) await installCounter(page);

  mark("idle");
  await sleep(IDLE_SECONDS);

  mark("flood");
  const before = await readCounter(main);
  await startCalls(main);
  const peerArgs = large ? [SITE, String(LARGE_EVENTS), String(LARGE_BYTES)] : [SITE, String(FLOOD_SECONDS * 1000)];
  const { stdout } = await promisify(execFile)(peerProgram, peerArgs).catch((error) => {
    throw new Error(`flood peer: ${(error.stdout || error.message).trim()}`);
  });
  const floodedAt = Date.now();
  mark("flooded", floodedAt);
  const { samples, failed } = await stopCalls(main);
  const during = await readCounter(main);
  const sent = JSON.parse(stdout);
  if (!large && sent.lines === 0) throw new Error("no log subscription took the site's lines: the page did not follow its log");
  // Log items: the `log` events (every other event of the steady flood, all of the large one's) and the followed
  // log's lines.
  mark("log_items", (large ? sent.events : Math.ceil(sent.events / 2)) + sent.lines);

  await sleep(AFTER_SECONDS);
  mark("after");
  const counters = {};
  for (const [name, page] of Object.entries(pages)) counters[name] = await readCounter(page);

  const seconds = sent.milliseconds / 1000;
  const pushed = (sent.events + sent.lines) / seconds;
  const received = (during.items - before.items) / seconds;
  const drained = (counters.main.lastAt - floodedAt) / 1000;
  console.log(
    `the daemon pushed ${sent.events} events and ${sent.lines} followed lines (${(sent.bytes / 2 ** 20).toFixed(0)} MiB)` +
      ` in ${seconds.toFixed(1)} s; the main window's listeners took ${during.items - before.items} during the flood` +
      ` (${during.lines - before.lines} log lines, ${during.changes - before.changes} site changes) and` +
      ` ${counters.main.items - during.items} after it, the last ${drained.toFixed(1)} s after its end`,
  );
  const items = large ? "log events" : "log, site_changed, followed lines";
  bench(`${LABEL}: items the daemon pushed (${items})`, `${pushed.toFixed(large ? 1 : 0)}/s`, "-", "-", "-", "-");
  bench(`${LABEL}: items at the main window's listeners`, `${received.toFixed(large ? 1 : 0)}/s`, "items the daemon pushed", `${pushed.toFixed(large ? 1 : 0)}/s`, (received / pushed).toFixed(3), "-");

  const slowest = samples.reduce((worst, s) => (s.ms > worst.ms ? s : worst), { cmd: "none", ms: 0 });
  if (failed > 0) throw new Error(`${failed} of ${samples.length} page calls during the flood failed`);
  bench(`${LABEL}: slowest page call during it (${samples.length} calls, ${slowest.cmd})`, `${slowest.ms.toFixed(0)} ms`, "goal", `${CALL_GOAL_MS} ms`, (slowest.ms / CALL_GOAL_MS).toFixed(2), "<= 1");

  // The relays' hold is taken once more than HOLD_BYTES wait for one page; all of it then leaves in the next batch.
  const largest = Math.max(...Object.values(counters).map((c) => c.largest));
  const kib = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
  bench(`${LABEL}: largest batch of events to a page`, kib(largest), "the relays' hold", kib(HOLD_BYTES), (largest / HOLD_BYTES).toFixed(3), "-");
});
