// The page's calls through the bridge to a daemon: the real app's supervisor finds no daemon, the page hears the
// connection come up through its `listen` handler once the fake daemon starts, and daemon calls then round-trip:
// a result, and the daemon's own error object.
//
// node bridge_daemon.mjs <debugging port> <path of ui/package.json> <folder for files> <fake daemon program>
// The fake daemon records the requests it gets in <folder>/requests.jsonl.

import { call, check, expectEqual, startFakeDaemon, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage, work, fakeDaemon] = process.argv.slice(2);
const SITE = {
  id: "s1",
  kind: "local",
  address: "blog.local",
  urls: ["https://blog.local"],
  target: "http://127.0.0.1:3000",
  status: "running",
  enabled: true,
  auto_start: false,
  started_at: "2026-01-02T03:04:05Z",
  started_by: { kind: "desktop" },
  requests: 7,
};
const NOT_FOUND = { code: "not_found", message: "no site gone", hint: "varlo sites" };
const SCRIPT = {
  varlo_sites: { result: [SITE] },
  varlo_site: { error: { code: -32000, message: "no such site", data: NOT_FOUND } },
};

await withWindows(port, uiPackage, async ({ main, popover }) => {
  await popover.evaluate(async () => {
    window.__connections = [];
    await window.__VARLO__.listen("daemon-connection", (event) => window.__connections.push(event.payload));
  });
  const down = await until("the supervisor to find no daemon", async () => {
    const answer = await call(main, "daemon_connection", {});
    return answer.value?.state === "down" && answer.value;
  });
  check("the page is told why the daemon is down", typeof down.error === "string", JSON.stringify(down));

  let daemon;
  try {
    daemon = startFakeDaemon(fakeDaemon, work, SCRIPT);
    await until(
      "the connection event",
      () => popover.evaluate(() => window.__connections.some(({ state }) => state === "connected")),
      40,
    );
    expectEqual("the last connection event", await popover.evaluate(() => window.__connections.at(-1)), {
      state: "connected",
      error: null,
    });
    expectEqual("the connection as the page asks for it", await call(main, "daemon_connection", {}), {
      value: { state: "connected", error: null },
    });
    expectEqual("sites from the daemon", await call(popover, "sites", {}), { value: [SITE] });
    // The shell script checks that the desktop's handler got none of the app's descriptors, the live daemon
    // connection included.
    const link = { url: "https://example.com/while-connected" };
    expectEqual("a link opened while connected", await call(popover, "plugin:opener|open_url", link), { value: null });
    expectEqual("the daemon's own error", await call(main, "site", { id: "gone" }), {
      failure: NOT_FOUND,
      isError: false,
    });
  } finally {
    daemon?.kill("SIGTERM");
  }
});
