import { notifyManager, QueryClient, QueryObserver } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RpcError } from "../bindings/errors";
import type { FakeBridge } from "../test/fake-bridge";
import { endCacheTest, settle, startCacheTest, use } from "../test/cache";
import { connectionQuery, sitesQuery, updateQuery } from "./keys";
import { retryFetch } from "./query-client";

let fake: FakeBridge;
let client: QueryClient;

beforeEach(() => {
  ({ fake, client } = startCacheTest());
});

afterEach(() => endCacheTest(client));

const down = { code: "daemon_down", message: "varlo daemon is not reachable: not connected" };
const network = { code: "network", message: "offline" };

describe("the retry rule", () => {
  it.each([
    ["a first failure", 0, new RpcError({ code: "network", message: "x" }), true],
    ["a second failure", 1, new RpcError({ code: "network", message: "x" }), false],
    ["a daemon that is down", 0, new RpcError({ code: "daemon_down", message: "x" }), false],
    ["a page error", 0, new TypeError("x"), true],
    ["a shell's text", 0, "Command x not found", true],
  ])("%s: retried %#", (_case, failures, error, retried) => {
    expect(retryFetch(failures, error)).toBe(retried);
  });

  it.each([
    ["is retried once, a second later", network, 2],
    ["is not retried when the daemon is down", down, 1],
  ])("a failed fetch %s", async (_case, failure, calls) => {
    fake.fail("sites", failure);
    const stop = use(client, sitesQuery());
    await settle(0);
    expect(fake.callsOf("sites")).toHaveLength(1);
    await settle(999);
    expect(fake.callsOf("sites")).toHaveLength(1);
    await settle(1);
    expect(fake.callsOf("sites")).toHaveLength(calls);
    await settle(10_000);
    expect(fake.callsOf("sites")).toHaveLength(calls);
    expect(client.getQueryState(sitesQuery().queryKey)?.status).toBe("error");
    stop();
  });

  it("the update check is never retried", async () => {
    fake.fail("update_check", network);
    const stop = use(client, updateQuery());
    await settle(5_000);
    expect(fake.callsOf("update_check")).toHaveLength(1);
    stop();
  });

  it("a failed fetch keeps the data it had", async () => {
    fake.answer("sites", [{ id: "a" }]);
    const stop = use(client, sitesQuery());
    await settle(0);
    fake.fail("sites", down);
    await client.invalidateQueries({ queryKey: ["sites"] });
    expect(client.getQueryState(["sites"])).toMatchObject({ status: "error", data: [{ id: "a" }] });
    stop();
  });
});

describe("freshness", () => {
  it("a list is fresh for 30 seconds; the connection forever", async () => {
    fake.answer("sites", []).answer("daemon_connection", { state: "down", error: null });
    use(client, sitesQuery())();
    // In use all along, so the hour below does not drop it.
    const stopConnection = use(client, connectionQuery());
    await settle(0);
    await settle(29_999);
    use(client, sitesQuery())();
    use(client, connectionQuery())();
    await settle(0);
    expect(fake.callsOf("sites")).toHaveLength(1);
    await settle(1);
    use(client, sitesQuery())();
    await settle(0);
    expect(fake.callsOf("sites")).toHaveLength(2);
    await settle(3_600_000);
    use(client, connectionQuery())();
    await settle(0);
    expect(fake.callsOf("daemon_connection")).toHaveLength(1);
    stopConnection();
  });

  it("window focus fetches nothing", async () => {
    fake.answer("sites", []);
    const stop = use(client, sitesQuery());
    await settle(60_000);
    window.dispatchEvent(new Event("focus"));
    document.dispatchEvent(new Event("visibilitychange"));
    await settle(0);
    expect(fake.callsOf("sites")).toHaveLength(1);
    stop();
  });

  it("an unused entry is dropped after five minutes", async () => {
    fake.answer("sites", []);
    use(client, sitesQuery())();
    await settle(0);
    await settle(5 * 60_000 - 1);
    expect(client.getQueryData(["sites"])).toEqual([]);
    await settle(1);
    expect(client.getQueryData(["sites"])).toBeUndefined();
  });

  it("while offline a fetch is held, and continues when back online", async () => {
    fake.answer("sites", []);
    window.dispatchEvent(new Event("offline"));
    const stop = use(client, sitesQuery());
    await settle(10_000);
    expect(fake.callsOf("sites")).toHaveLength(0);
    window.dispatchEvent(new Event("online"));
    await settle(0);
    expect(fake.callsOf("sites")).toHaveLength(1);
    stop();
  });
});

describe("notifications", () => {
  it("the writes of one task reach a screen together, in order, before the next task", async () => {
    const key = ["sites"];
    const seen: unknown[] = [];
    // Subscribed as a screen's query is: each notification batched through the library.
    const observer = new QueryObserver(client, { queryKey: key, enabled: false });
    const stop = observer.subscribe(notifyManager.batchCalls((result) => seen.push(result.data)));
    client.setQueryData(key, ["a"]);
    setTimeout(() => seen.push("the next task"), 0);
    client.setQueryData(key, ["a", "b"]);
    client.setQueryData(key, ["a", "b", "c"]);
    expect(seen).toEqual([]);
    await settle(0);
    expect(seen).toEqual([["a"], ["a", "b"], ["a", "b", "c"], "the next task"]);
    stop();
  });
});
