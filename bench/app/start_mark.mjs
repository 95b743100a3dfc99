// Starts a program with Qt WebEngine's remote debugging on a free local port, in a process group of its own, and
// waits until its page at <url> has put the performance mark <mark> on its timeline. Prints "<pid> <ms>": the
// program's process id and the time from its start to the mark, both taken on the wall clock (the page's own
// time origin plus the mark's time). The program keeps running; its output goes to <log>.
//
// node start_mark.mjs <ui/package.json> <url> <mark> <log> <program> [arguments...]

import { spawn } from "node:child_process";
import { openSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

const [uiPackage, url, mark, log, program, ...args] = process.argv.slice(2);
const puppeteer = createRequire(uiPackage)("puppeteer-core");
const LIMIT_MS = 90_000;

const port = await new Promise((resolve) => {
  const server = createServer().listen(0, "127.0.0.1", () => {
    const { port: free } = server.address();
    server.close(() => resolve(free));
  });
});

const output = openSync(log, "a");
const env = { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` };
const startedAt = performance.timeOrigin + performance.now();
const child = spawn(program, args, { detached: true, stdio: ["ignore", output, output], env });
child.unref();
let ended = null;
child.on("exit", (code, signal) => (ended = signal ?? code));
const deadline = Date.now() + LIMIT_MS;
const alive = (what) => {
  if (ended !== null) throw new Error(`the program ended (${ended}) before ${what}; see ${log}`);
  if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; see ${log}`);
};

// The debugging server answers once the web engine runs.
for (;;) {
  alive("the remote debugging server");
  try {
    if ((await fetch(`http://127.0.0.1:${port}/json/version`)).ok) break;
  } catch {}
  await sleep(20);
}

const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
let markedAt;
try {
  const target = await browser.waitForTarget((candidate) => candidate.url() === url, { timeout: LIMIT_MS });
  const page = await target.page();
  // The time of the mark on the wall clock, once it is there; a page that loads again is asked again.
  const markTime = (name) =>
    new Promise((resolve) => {
      const at = (entry) => resolve(performance.timeOrigin + entry.startTime);
      const present = performance.getEntriesByName(name, "mark")[0];
      if (present) return at(present);
      new PerformanceObserver((list, observer) => {
        const entry = list.getEntriesByName(name, "mark")[0];
        if (entry) {
          observer.disconnect();
          at(entry);
        }
      }).observe({ type: "mark" });
    });
  while (markedAt === undefined) {
    alive(`the mark ${mark}`);
    try {
      markedAt = await page.evaluate(markTime, mark);
    } catch (error) {
      if (!/context was destroyed|Cannot find context/i.test(String(error))) throw error;
    }
  }
} finally {
  await browser.disconnect();
}
console.log(`${child.pid} ${(markedAt - startedAt).toFixed(0)} ${port}`);
process.exit(0);
