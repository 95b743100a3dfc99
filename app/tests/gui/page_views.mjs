// Both windows' pages against a daemon: the main window and the popover render the site list; the site detail
// shows the site's activity, which grows with the followed log, and its QR code and delete confirmation open above
// it. Screenshots of each go to the artefact folder for a person to look at.
//
// node page_views.mjs <debugging port> <path of ui/package.json> <folder for files> <fake daemon program> <artefacts>

import { readFileSync } from "node:fs";

import {
  check,
  expectEqual,
  startFakeDaemon,
  until,
  screenshotChecked,
  withWindows,
  withoutSignupPrompt,
} from "./bridge_lib.mjs";

const [port, uiPackage, work, fakeDaemon, artefacts] = process.argv.slice(2);
const site = (change) => ({
  kind: "local",
  urls: [],
  target: "http://127.0.0.1:3000",
  status: "running",
  enabled: true,
  auto_start: true,
  started_by: { kind: "desktop" },
  requests: 0,
  ...change,
});
const SITES = [
  site({ id: "blog.local", address: "blog.local", urls: ["https://blog.local", "http://blog.local"] }),
  site({ id: "shop.local", address: "shop.local", urls: ["http://shop.local"], target: "https://localhost:8443/" }),
  site({
    id: "quick-1",
    kind: "quick",
    address: "tender-owl-42.trycloudflare.com",
    urls: ["https://tender-owl-42.trycloudflare.com"],
    target: "http://127.0.0.1:6006",
    status: "failed",
    problem: { code: "origin_unreachable", message: "Nothing answers on 127.0.0.1:6006." },
  }),
  site({ id: "quick-2", kind: "quick", target: "http://127.0.0.1:5173", status: "stopped", enabled: false }),
];
const line = (at, message, level = "info") => ({ at, level, source: "blog.local", message });
const SCRIPT = {
  varlo_sites: { result: SITES },
  varlo_cloudflared_info: { result: { source: "missing", below_minimum: false } },
  varlo_logs: { result: [line("2026-01-02T09:00:00Z", "tunnel ready"), line("2026-01-02T09:01:00Z", "GET / 200")] },
  varlo_subscribe_logs: { subscription: "logs-1" },
};

// A screenshot for a person to look at; one that cannot be taken fails its check instead of stopping the run.
const shot = (page, name) => screenshotChecked(page, `${artefacts}/${name}.png`, name);
const rows = (page) => page.evaluate(() => [...document.querySelectorAll("[data-site]")].map((row) => row.dataset.site));

await withWindows(port, uiPackage, async ({ main, popover }) => {
  await withoutSignupPrompt(main);
  let daemon;
  try {
    daemon = startFakeDaemon(fakeDaemon, work, SCRIPT);

    const ids = SITES.map(({ id }) => id);
    await until("the main window's list", async () => (await rows(main)).length === ids.length, 60);
    expectEqual("the main window lists the sites in their groups", await rows(main), ids);
    await until("the popover's list", async () => (await rows(popover)).length === ids.length, 20);
    expectEqual("the popover lists the sites", await rows(popover), ids);
    expectEqual(
      "the popover's header counts the running sites",
      await popover.evaluate(() => document.querySelector(".popover-count").textContent),
      "2 running",
    );
    await shot(main, "main-list");

    // The detail shows the site's last lines and follows its log while open (the shell script checks the follow
    // and its end at the daemon).
    const activity = () =>
      main.evaluate(() => [...document.querySelectorAll(".activity-line")].map((el) => el.textContent.slice(6)));
    const done = () => main.evaluate(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Done").click());
    await main.click('[data-site="blog.local"] .site-row-open');
    await until("the fetched lines", async () => (await activity()).length === 2);
    expectEqual("the activity", await activity(), ["tunnel ready", "GET / 200"]);
    await shot(main, "detail");

    await main.click('[aria-label="Show QR code"]');
    await until("the QR code", () => main.evaluate(() => document.querySelector('canvas[aria-label^="QR code for"]') !== null));
    await shot(main, "qr");
    check(
      "the QR code is drawn at 220 px",
      await main.evaluate(() => {
        const canvas = document.querySelector("canvas[aria-label^='QR code for']");
        return canvas.getBoundingClientRect().width === 220 && canvas.width === Math.round(220 * devicePixelRatio);
      }),
      "wrong size",
    );
    await main.keyboard.press("Escape");
    await until("the QR dialog to close", async () =>
      main.evaluate(() => !document.querySelector("canvas[aria-label^='QR code for']")),
    );
    check("the detail stays open under it", await main.evaluate(() => document.querySelectorAll(".activity").length === 1), "closed");

    await main.evaluate(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Delete").click());
    await until("the delete confirmation", () => main.evaluate(() => document.querySelector('[role="alertdialog"]') !== null));
    await shot(main, "delete");
    await main.keyboard.press("Escape");
    await until("the confirmation to close", () => main.evaluate(() => !document.querySelector('[role="alertdialog"]')));

    await done();
    await until("the detail to close", () => main.evaluate(() => !document.querySelector(".activity")));
    expectEqual("nothing was deleted", await rows(main), ids);

    // The popover window stays hidden without a tray to click, and a hidden view draws nothing: its page is shown
    // for the picture in the main window's view instead, through the page's own router.
    await main.evaluate(() => {
      history.pushState({}, "", "/menubar");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await until("the popover page in the main view", () => main.evaluate(() => document.querySelector(".popover-frame") !== null));
    await shot(main, "popover");
    await main.evaluate(() => history.back());
    // The unfollow reaches the daemon through the app; the shell script checks the order of the two.
    await until("the daemon to be told", () => readFileSync(`${work}/requests.jsonl`, "utf8").includes("varlo_unsubscribe_logs"));
  } finally {
    daemon?.kill("SIGTERM");
  }
});
