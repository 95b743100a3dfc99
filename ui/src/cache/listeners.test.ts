import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CloudflaredInfo, DaemonConnection, DaemonStatus, Event, LogLine, Settings, Site } from "../bindings/generated";
import type { FakeBridge } from "../test/fake-bridge";
import { endCacheTest, type RaisedToast, settle, startCacheTest, use } from "../test/cache";
import { makeSite } from "../test/sites";
import { LOG_TAIL, logsQuery, queryKeys, siteRemoveMutationKey, sitesQuery } from "./keys";
import { actionText, applyConnection, applyDaemonEvent, listenToCache, STOPPING } from "./listeners";

let fake: FakeBridge;
let client: QueryClient;
let toasts: RaisedToast[];

beforeEach(() => {
  ({ fake, client, toasts } = startCacheTest());
});

afterEach(() => endCacheTest(client));

const connection = (state: DaemonConnection["state"], error: string | null = null): DaemonConnection => ({ state, error });

describe("applyConnection", () => {
  it.each<[string, DaemonConnection | undefined, DaemonConnection, boolean]>([
    ["down to connected", connection("down"), connection("connected"), true],
    ["connecting to connected", connection("connecting"), connection("connected"), true],
    ["nothing to connected", undefined, connection("connected"), true],
    ["connected to connected with another error", connection("connected"), connection("connected", "x"), false],
    ["connecting to down", connection("connecting"), connection("down", "gone"), false],
    ["down to connecting", connection("down"), connection("connecting"), false],
    ["connected to down", connection("connected"), connection("down"), false],
  ])("%s: the rest is fetched again: %s", (_case, before, after, invalidates) => {
    if (before) client.setQueryData(queryKeys.connection, before);
    client.setQueryData(queryKeys.sites, []);
    client.setQueryData(queryKeys.download, null);
    applyConnection(client, after);
    expect(client.getQueryData(queryKeys.connection)).toEqual(after);
    expect(client.getQueryState(queryKeys.sites)?.isInvalidated).toBe(invalidates);
    expect(client.getQueryState(queryKeys.download)?.isInvalidated).toBe(invalidates);
    expect(client.getQueryState(queryKeys.connection)?.isInvalidated).toBe(false);
  });

  it("a move to connected fetches the queries in use at once", async () => {
    fake.answer("sites", []);
    const stop = use(client, sitesQuery());
    await settle(0);
    applyConnection(client, connection("connected"));
    await settle(0);
    expect(fake.callsOf("sites")).toHaveLength(2);
    stop();
  });
});

const line = (message: string, source = "myapp", at = "2026-01-01T00:00:00Z"): LogLine => ({
  at,
  level: "info",
  source,
  message,
});
const settings: Settings = { notify_on_down: true, use_system_cloudflared: false, usage_counts: true, auto_install_updates: false };
const info: CloudflaredInfo = { source: "managed", version: "2026.1.0", below_minimum: false };
const status = { online: true, cloudflared: { source: "missing", below_minimum: false } } as DaemonStatus;

type Seed = Partial<Record<"sites" | "status" | "logs", unknown>>;
type Expect = (client: QueryClient) => void;

// [case, seeded entries, event, what the cache holds afterwards]
const EFFECTS: [string, Seed, Event, Expect][] = [
  ["site_changed replaces a listed site in place", { sites: [makeSite({ id: "a" }), makeSite({ id: "b" })] },
    { type: "site_changed", data: makeSite({ id: "a", status: "failed" }) },
    (c) => expect(c.getQueryData<Site[]>(queryKeys.sites)?.map((s) => [s.id, s.status])).toEqual([["a", "failed"], ["b", "running"]])],
  ["site_changed appends a new site", { sites: [makeSite({ id: "a" })] },
    { type: "site_changed", data: makeSite({ id: "c" }) },
    (c) => expect(c.getQueryData<Site[]>(queryKeys.sites)?.map((s) => s.id)).toEqual(["a", "c"])],
  ["site_changed leaves an unloaded list unloaded", {},
    { type: "site_changed", data: makeSite() },
    (c) => expect(c.getQueryData(queryKeys.sites)).toBeUndefined()],
  ["site_removed drops the site and its lines", { sites: [makeSite({ id: "a" }), makeSite({ id: "b" })], logs: [line("x", "a")] },
    { type: "site_removed", data: { id: "a" } },
    (c) => {
      expect(c.getQueryData<Site[]>(queryKeys.sites)?.map((s) => s.id)).toEqual(["b"]);
      expect(c.getQueryState(queryKeys.logs("a"))).toBeUndefined();
    }],
  ["log appends to loaded lines", { logs: [line("one", "a")] },
    { type: "log", data: line("two", "a") },
    (c) => expect(c.getQueryData<LogLine[]>(queryKeys.logs("a"))?.map((l) => l.message)).toEqual(["one", "two"])],
  ["log keeps nothing for lines never loaded", {},
    { type: "log", data: line("two", "a") },
    (c) => expect(c.getQueryData(queryKeys.logs("a"))).toBeUndefined()],
  ["download_progress writes the progress", {},
    { type: "download_progress", data: { downloaded: 5, total: 10 } },
    (c) => expect(c.getQueryData(queryKeys.download)).toEqual({ downloaded: 5, total: 10 })],
  ["cloudflared_changed writes the info, clears the progress and patches the status", { status },
    { type: "cloudflared_changed", data: info },
    (c) => {
      expect(c.getQueryData(queryKeys.cloudflared)).toEqual(info);
      expect(c.getQueryData(queryKeys.download)).toBeNull();
      expect(c.getQueryData<DaemonStatus>(queryKeys.status)?.cloudflared).toEqual(info);
    }],
  ["cloudflared_changed without a status leaves it out", {},
    { type: "cloudflared_changed", data: info },
    (c) => expect(c.getQueryData(queryKeys.status)).toBeUndefined()],
  ["keys_changed marks keys, domains and sites stale", { sites: [] },
    { type: "keys_changed" },
    (c) => expect(c.getQueryState(queryKeys.sites)?.isInvalidated).toBe(true)],
  ["settings_changed writes the settings", {},
    { type: "settings_changed", data: settings },
    (c) => expect(c.getQueryData(queryKeys.settings)).toEqual(settings)],
  ["local_ca_changed writes the certificate", {},
    { type: "local_ca_changed", data: { created: true, trusted: false } },
    (c) => expect(c.getQueryData(queryKeys.localCa)).toEqual({ created: true, trusted: false })],
  ["online patches the status", { status },
    { type: "online", data: { online: false } },
    (c) => expect(c.getQueryData<DaemonStatus>(queryKeys.status)?.online).toBe(false)],
  ["online without a status writes nothing", {},
    { type: "online", data: { online: false } },
    (c) => expect(c.getQueryData(queryKeys.status)).toBeUndefined()],
  ["daemon_stopping turns the connection down", {},
    { type: "daemon_stopping" },
    (c) => expect(c.getQueryData(queryKeys.connection)).toEqual({ state: "down", error: "Varlo is stopping" })],
  ["an action leaves the cache alone", { sites: [] },
    { type: "action", data: { by: { kind: "cli" }, description: "started a.local" } },
    (c) => expect(c.getQueryData(queryKeys.sites)).toEqual([])],
];

describe("applyDaemonEvent", () => {
  it.each(EFFECTS)("%s", (_case, seed, event, check) => {
    if (seed.sites) client.setQueryData(queryKeys.sites, seed.sites);
    if (seed.status) client.setQueryData(queryKeys.status, seed.status);
    if (seed.logs) client.setQueryData(queryKeys.logs("a"), seed.logs);
    applyDaemonEvent(client, event);
    check(client);
  });

  it("keys_changed fetches keys, domains and sites in that order", async () => {
    fake.answer("keys", []).answer("domains", []).answer("sites", []);
    const stops = [["keys"], ["domains"], ["sites"]].map((key) =>
      use(client, { queryKey: key, queryFn: () => fake.invoke(key[0]!, {}) }),
    );
    await settle(0);
    fake.calls.length = 0;
    applyDaemonEvent(client, { type: "keys_changed" });
    await settle(0);
    expect(fake.calls.map((call) => call.cmd)).toEqual(["keys", "domains", "sites"]);
    stops.forEach((stop) => stop());
  });

  it("daemon_stopping invalidates nothing", () => {
    client.setQueryData(queryKeys.connection, connection("connected"));
    client.setQueryData(queryKeys.sites, []);
    applyDaemonEvent(client, { type: "daemon_stopping" });
    expect(client.getQueryData(queryKeys.connection)).toEqual(STOPPING);
    expect(client.getQueryState(queryKeys.sites)?.isInvalidated).toBe(false);
  });

  it("site_changed is ignored while a removal of that site is pending, and only then", async () => {
    client.setQueryData(queryKeys.sites, [makeSite({ id: "a" })]);
    let finish!: () => void;
    const removal = client.getMutationCache().build(client, {
      mutationKey: siteRemoveMutationKey("a"),
      mutationFn: () => new Promise<void>((resolve) => (finish = resolve)),
    });
    const done = removal.execute(undefined);
    await settle(0);
    applyDaemonEvent(client, { type: "site_changed", data: makeSite({ id: "a", status: "stopped" }) });
    applyDaemonEvent(client, { type: "site_changed", data: makeSite({ id: "b" }) });
    expect(client.getQueryData<Site[]>(queryKeys.sites)?.map((s) => [s.id, s.status])).toEqual([["a", "running"], ["b", "running"]]);
    finish();
    await done;
    applyDaemonEvent(client, { type: "site_changed", data: makeSite({ id: "a", status: "stopped" }) });
    expect(client.getQueryData<Site[]>(queryKeys.sites)?.[0]?.status).toBe("stopped");
  });

  it.each([
    [{ kind: "desktop" as const }, "started a.local", []],
    [{ kind: "cli" as const }, "started a.local", [{ text: "started from CLI: a.local" }]],
    [{ kind: "cli" as const, name: "claude" }, "stopped b.local", [{ text: "stopped by claude: b.local" }]],
    [{ kind: "daemon" as const }, "restarted", [{ text: "restarted by the daemon" }]],
  ])("an action by %j described %j shows %j", (by, description, shown) => {
    applyDaemonEvent(client, { type: "action", data: { by, description } });
    expect(toasts).toEqual(shown);
  });
});

describe("actionText", () => {
  it.each([
    [{ kind: "cli" as const }, "started myapp.local", "started from CLI: myapp.local"],
    [{ kind: "cli" as const, name: "" }, "started myapp.local", "started from CLI: myapp.local"],
    [{ kind: "cli" as const, name: "codex" }, "removed a b", "removed by codex: a b"],
    [{ kind: "daemon" as const }, "stopped x", "stopped by the daemon: x"],
    [{ kind: "daemon" as const, name: "watchdog" }, "paused", "paused by watchdog"],
    [{ kind: "cli" as const }, "restarted", "restarted from CLI"],
  ])("%j %j reads %j", (by, description, text) => {
    expect(actionText(by, description)).toBe(text);
  });
});

describe("root listeners", () => {
  it("write the three events into the cache and stop with the root", async () => {
    client.setQueryData(queryKeys.logs("myapp"), []);
    const stop = listenToCache(client);
    await settle(0);
    expect(fake.openListeners()).toBe(3);
    fake.emit("daemon-connection", connection("down", "gone"));
    fake.emit("daemon-event", { type: "settings_changed", data: settings });
    fake.emit("followed-log", { follow: 7, line: line("hello") });
    expect(client.getQueryData(queryKeys.connection)).toEqual(connection("down", "gone"));
    expect(client.getQueryData(queryKeys.settings)).toEqual(settings);
    await settle(0);
    expect(client.getQueryData<LogLine[]>(queryKeys.logs("myapp"))?.map((l) => l.message)).toEqual(["hello"]);
    stop();
    expect(fake.openListeners()).toBe(0);
  });

  it("write the site changes of one task once, at its end, in order; another event writes them first", async () => {
    client.setQueryData(queryKeys.sites, [makeSite({ id: "a" }), makeSite({ id: "b" })]);
    const stop = listenToCache(client);
    await settle(0);
    let writes = 0;
    const unsubscribe = client.getQueryCache().subscribe((event) => {
      if (event.type === "updated" && event.query.queryKey[0] === queryKeys.sites[0]) writes += 1;
    });
    const statuses = () => client.getQueryData<Site[]>(queryKeys.sites)?.map((s) => [s.id, s.status]);

    fake.emit("daemon-event", { type: "site_changed", data: makeSite({ id: "a", status: "starting" }) });
    fake.emit("daemon-event", { type: "site_changed", data: makeSite({ id: "c" }) });
    fake.emit("daemon-event", { type: "site_changed", data: makeSite({ id: "a", status: "failed" }) });
    expect(writes).toBe(0);
    await settle(0);
    expect(writes).toBe(1);
    expect(statuses()).toEqual([["a", "failed"], ["b", "running"], ["c", "running"]]);

    fake.emit("daemon-event", { type: "site_changed", data: makeSite({ id: "b", status: "stopped" }) });
    fake.emit("daemon-event", { type: "site_removed", data: { id: "b" } });
    expect(statuses()).toEqual([["a", "failed"], ["c", "running"]]);
    await settle(0);
    expect(statuses()).toEqual([["a", "failed"], ["c", "running"]]);
    unsubscribe();
    stop();
  });

  it("merge the log lines of one task once per source, at its end; another event writes them first", async () => {
    client.setQueryData(queryKeys.logs("a"), [line("old", "a")]);
    client.setQueryData(queryKeys.logs("b"), []);
    const stop = listenToCache(client);
    await settle(0);
    const writes = new Map<string, number>();
    const unsubscribe = client.getQueryCache().subscribe((event) => {
      const [kind, source] = event.query.queryKey;
      if (event.type === "updated" && kind === "logs") writes.set(String(source), (writes.get(String(source)) ?? 0) + 1);
    });
    const messages = (source: string) => client.getQueryData<LogLine[]>(queryKeys.logs(source))?.map((l) => l.message);

    // Both kinds of line, interleaved with another source's, more than the cache keeps.
    for (let i = 0; i < LOG_TAIL + 10; i += 1) {
      if (i % 2) fake.emit("followed-log", { follow: 7, line: line(`a${i}`, "a") });
      else fake.emit("daemon-event", { type: "log", data: line(`a${i}`, "a") });
      if (i === 3) fake.emit("followed-log", { follow: 8, line: line("b0", "b") });
    }
    expect(writes.size).toBe(0);
    await settle(0);
    expect(Object.fromEntries(writes)).toEqual({ a: 1, b: 1 });
    expect(messages("a")).toEqual(Array.from({ length: LOG_TAIL }, (_, i) => `a${i + 10}`));
    expect(messages("b")).toEqual(["b0"]);

    fake.emit("followed-log", { follow: 8, line: line("b1", "b") });
    fake.emit("daemon-event", { type: "settings_changed", data: settings });
    expect(messages("b")).toEqual(["b0", "b1"]);
    fake.emit("daemon-event", { type: "log", data: line("b2", "b") });
    fake.emit("daemon-event", { type: "site_removed", data: { id: "b" } });
    await settle(0);
    expect(client.getQueryState(queryKeys.logs("b"))).toBeUndefined();
    unsubscribe();
    stop();
  });

  it("write every quiet task's site changes and lines at its end, not only the first task's", async () => {
    client.setQueryData(queryKeys.sites, [makeSite({ id: "a", status: "stopped" })]);
    client.setQueryData(queryKeys.logs("a"), []);
    const stop = listenToCache(client);
    await settle(0);
    const shown = () => [
      client.getQueryData<Site[]>(queryKeys.sites)?.[0]?.status,
      client.getQueryData<LogLine[]>(queryKeys.logs("a"))?.map((l) => l.message),
    ];

    // [what one task brings, no other event among it; the site's status and its lines after that task]
    const tasks: [[string, unknown][], [Site["status"], string[]]][] = [
      [[["daemon-event", { type: "site_changed", data: makeSite({ id: "a", status: "starting" }) }]], ["starting", []]],
      [[["daemon-event", { type: "site_changed", data: makeSite({ id: "a", status: "running" }) }],
        ["followed-log", { follow: 7, line: line("one", "a") }]], ["running", ["one"]]],
      [[["daemon-event", { type: "log", data: line("two", "a") }]], ["running", ["one", "two"]]],
    ];
    for (const [emitted, after] of tasks) {
      for (const [event, payload] of emitted) fake.emit(event, payload);
      await settle(0);
      expect(shown()).toEqual(after);
    }
    stop();
  });

  it("show a long line once, whichever ways it arrives: the native side cuts it alike on every way", async () => {
    // A line the daemon logged at 9 MB, as the native side hands it over: its first 64 KiB and one mark.
    const long = line(`${"x".repeat(64 * 1024)}… [8934464 more bytes]`);
    fake.answer("logs", [long]);
    const stopUsing = use(client, logsQuery("myapp"));
    const stop = listenToCache(client);
    await settle(0);
    fake.emit("daemon-event", { type: "log", data: { ...long } });
    fake.emit("followed-log", { follow: 7, line: { ...long } });
    await settle(0);
    expect(client.getQueryData<LogLine[]>(queryKeys.logs("myapp"))).toEqual([long]);
    stopUsing();
    stop();
  });

  it("a subscription that answers after the root went is still stopped", async () => {
    fake.holdSubscriptions();
    const stop = listenToCache(client);
    await settle(0);
    stop();
    expect(fake.openListeners()).toBe(3);
    fake.releaseSubscriptions();
    await settle(0);
    expect(fake.openListeners()).toBe(0);
  });
});
