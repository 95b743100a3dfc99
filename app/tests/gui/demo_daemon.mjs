// The page on the demo daemon: the supervisor's connection comes up, the demo's sites arrive, a start gives
// "starting" then "running" events, a removal its event, and the page quits the app.
//
// node demo_daemon.mjs <debugging port> <path of ui/package.json>

import { call, check, expectEqual, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main, popover }) => {
  await main.evaluate(async () => {
    window.__events = [];
    await window.__VARLO__.listen("daemon-event", (event) => window.__events.push(event.payload));
  });
  await until(
    "the connection to the demo daemon",
    async () => (await call(main, "daemon_connection", {})).value?.state === "connected",
    60,
  );

  const sites = (await call(popover, "sites", {})).value ?? [];
  expectEqual(
    "the demo's sites",
    // The domain site starts with the demo daemon: it may still be starting when the page asks.
    sites.map(({ id, kind, status, enabled }) =>
      `${id} ${kind} ${id === "api.example.com" && status === "starting" ? "running" : status} ${enabled}`,
    ),
    [
      "myapp.local local running true",
      "quick-otter-42 quick running true",
      "api.example.com domain running true",
      "shop.acme.dev domain failed true",
      "blog.local local app_not_running true",
      "docs.local local stopped true",
      "old.example.net domain stopped false",
    ],
  );
  check("the failed site carries its problem", sites[3]?.problem?.code === "missing_permission", JSON.stringify(sites[3]));

  expectEqual("a start answers at once", (await call(main, "site_start", { id: "docs.local" })).value?.status, "starting");
  const statuses = () =>
    main.evaluate(() =>
      window.__events
        .filter(({ type, data }) => type === "site_changed" && data.id === "docs.local")
        .map(({ data }) => data.status),
    );
  await until("the site to run", async () => (await statuses()).includes("running"));
  expectEqual("the start's events in order", await statuses(), ["starting", "running"]);

  expectEqual("a removal answers null", await call(main, "site_remove", { id: "quick-otter-42" }), { value: null });
  await until("the removal's event", () =>
    main.evaluate(() => window.__events.some(({ type, data }) => type === "site_removed" && data.id === "quick-otter-42")),
  );
  expectEqual(
    "an unknown site is the daemon's not_found",
    (await call(main, "site", { id: "quick-otter-42" })).failure?.code,
    "not_found",
  );
  expectEqual("a demo token verifies", (await call(main, "key_verify", { token: "demo-token" })).value?.account_name,
    "Sam's account");

  // The app quits at once (the demo daemon answers the shutdown): the call is sent after this evaluation has
  // answered and without waiting for its own answer, since the closing page may deliver neither. The shell script
  // checks that both processes end.
  await popover.evaluate(() => {
    setTimeout(() => window.__VARLO__.invoke("quit_app", {}), 0);
  });
});
