import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CloudflaredInfo, DaemonConnection, Settings } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import type { FakeBridge } from "../test/fake-bridge";
import { endCacheTest, type RaisedToast, settle, startCacheTest } from "../test/cache";
import { installCloudflaredAction, revealDaemonLogsAction, startDaemonAction } from "./daemon-actions";
import { chooseCloudflaredAction, mergeSettings, saveSettingsAction } from "./settings-actions";

let fake: FakeBridge;
let client: QueryClient;
let toasts: RaisedToast[];

beforeEach(() => {
  ({ fake, client, toasts } = startCacheTest());
});

afterEach(() => endCacheTest(client));

const base: Settings = { notify_on_down: true, use_system_cloudflared: false, usage_counts: true, auto_install_updates: false };
const refused = { code: "internal", message: "Could not save", hint: "never shown" };
const cached = () => client.getQueryData<Settings>(queryKeys.settings);
const errors = () => toasts.filter((t) => t.tone === "error").map((t) => t.text);

describe("mergeSettings", () => {
  it.each<[string, Settings, Partial<Settings>, Settings]>([
    ["lays the patch over", base, { usage_counts: false }, { ...base, usage_counts: false }],
    ["keeps a path", { ...base, cloudflared_path: "/a" }, { notify_on_down: false }, { ...base, notify_on_down: false, cloudflared_path: "/a" }],
    ["sets a path", base, { cloudflared_path: "/b" }, { ...base, cloudflared_path: "/b" }],
    ["leaves out a null path", { ...base, cloudflared_path: "/a" }, { cloudflared_path: null as unknown as string }, base],
    ["keeps fields this page does not know", { ...base, future: 1 } as Settings, { usage_counts: false }, { ...base, usage_counts: false, future: 1 } as Settings],
  ])("%s", (_case, current, patch, merged) => {
    expect(mergeSettings(current, patch)).toEqual(merged);
  });
});

describe("settings actions", () => {
  it("two quick flips show at once and the second write carries both", async () => {
    client.setQueryData(queryKeys.settings, { ...base, future: "kept" });
    fake.hold("settings_set");
    saveSettingsAction(client, { notify_on_down: false });
    saveSettingsAction(client, { usage_counts: false });
    expect(cached()).toMatchObject({ notify_on_down: false, usage_counts: false });
    await settle(0);
    const first = fake.take("settings_set");
    expect(first.args.settings).toMatchObject({ notify_on_down: false, future: "kept" });
    first.resolve({ ...base, notify_on_down: false });
    await settle(0);
    // The first answer is not written while the second is pending.
    expect(cached()).toMatchObject({ notify_on_down: false, usage_counts: false });
    const second = fake.take("settings_set");
    expect(second.args.settings).toEqual({ ...base, notify_on_down: false, usage_counts: false, future: "kept" });
    second.resolve({ ...base, notify_on_down: false, usage_counts: false });
    await settle(0);
    expect(cached()).toEqual({ ...base, notify_on_down: false, usage_counts: false });
  });

  it("with nothing cached, the write fetches the settings first and a failure restores nothing", async () => {
    fake.answer("settings_get", base).fail("settings_set", refused);
    saveSettingsAction(client, { auto_install_updates: true });
    expect(cached()).toBeUndefined();
    await settle(0);
    expect(fake.calls.map((c) => c.cmd).filter((c) => c.startsWith("settings"))).toEqual(["settings_get", "settings_set"]);
    expect(fake.callsOf("settings_set")[0]!.args.settings).toEqual({ ...base, auto_install_updates: true });
    expect(cached()).toEqual(base);
    expect(errors()).toEqual(["Could not save"]);
  });

  it("a lone failure writes the kept settings back", async () => {
    client.setQueryData(queryKeys.settings, base);
    fake.fail("settings_set", refused);
    saveSettingsAction(client, { usage_counts: false });
    expect(cached()?.usage_counts).toBe(false);
    await settle(0);
    expect(cached()).toEqual(base);
    expect(client.getQueryState(queryKeys.settings)?.isInvalidated).toBe(true);
  });

  it("every write marks cloudflared stale, progress included", async () => {
    client.setQueryData(queryKeys.settings, base);
    client.setQueryData(queryKeys.cloudflared, { source: "managed", below_minimum: false });
    client.setQueryData(queryKeys.download, { downloaded: 1 });
    fake.answer("settings_set", base);
    saveSettingsAction(client, { use_system_cloudflared: true });
    await settle(0);
    expect(client.getQueryState(queryKeys.cloudflared)?.isInvalidated).toBe(true);
    expect(client.getQueryState(queryKeys.download)?.isInvalidated).toBe(true);
  });

  it("choosing cloudflared shares the scope with the writes and writes the answered info", async () => {
    client.setQueryData(queryKeys.settings, base);
    const info: CloudflaredInfo = { source: "system", path: "/usr/bin/cloudflared", below_minimum: false };
    fake.hold("settings_set").answer("cloudflared_use", info);
    saveSettingsAction(client, { notify_on_down: false });
    chooseCloudflaredAction(client, "/usr/bin/cloudflared");
    expect(cached()).toMatchObject({ notify_on_down: false, cloudflared_path: "/usr/bin/cloudflared" });
    await settle(0);
    expect(fake.callsOf("cloudflared_use")).toEqual([]);
    fake.take("settings_set").resolve(base);
    await settle(0);
    expect(fake.callsOf("cloudflared_use")[0]!.args).toEqual({ path: "/usr/bin/cloudflared" });
    expect(client.getQueryData(queryKeys.cloudflared)).toEqual(info);
    expect(client.getQueryState(queryKeys.settings)?.isInvalidated).toBe(true);
  });

  it("choosing the managed copy sends null and leaves the path out", async () => {
    client.setQueryData(queryKeys.settings, { ...base, cloudflared_path: "/x" });
    fake.hold("cloudflared_use");
    chooseCloudflaredAction(client, null);
    expect(cached()).toEqual(base);
    await settle(0);
    expect(fake.take("cloudflared_use").args).toEqual({ path: null });
  });
});

describe("daemon actions", () => {
  const down: DaemonConnection = { state: "down", error: "not running" };

  it("starting the daemon shows connecting at once and puts the state back on failure", async () => {
    client.setQueryData(queryKeys.connection, down);
    fake.hold("daemon_start");
    startDaemonAction(client);
    expect(client.getQueryData(queryKeys.connection)).toEqual({ state: "connecting", error: null });
    await settle(0);
    fake.take("daemon_start").reject({ code: "not_found", message: "The bundled varlo binary was not found" });
    await settle(0);
    expect(client.getQueryData(queryKeys.connection)).toEqual(down);
    expect(errors()).toEqual(["The bundled varlo binary was not found"]);
  });

  it("a started daemon leaves the state to the connection events", async () => {
    fake.answer("daemon_start", null);
    startDaemonAction(client);
    await settle(0);
    expect(client.getQueryData(queryKeys.connection)).toEqual({ state: "connecting", error: null });
  });

  it.each([
    ["2026.2.0", "cloudflared 2026.2.0 is ready"],
    [undefined, "cloudflared  is ready"],
  ])("installing cloudflared %s says so and clears the progress", async (version, text) => {
    const info: CloudflaredInfo = { source: "managed", below_minimum: false, ...(version && { version }) };
    fake.answer("cloudflared_install", info);
    client.setQueryData(queryKeys.download, { downloaded: 5, total: 9 });
    installCloudflaredAction(client);
    await settle(0);
    expect(client.getQueryData(queryKeys.cloudflared)).toEqual(info);
    expect(client.getQueryData(queryKeys.download)).toBeNull();
    expect(toasts).toEqual([{ text, tone: "success" }]);
  });

  it("a failed install reports the error and clears the progress", async () => {
    fake.fail("cloudflared_install", { code: "network", message: "offline" });
    client.setQueryData(queryKeys.download, { downloaded: 5 });
    installCloudflaredAction(client);
    await settle(0);
    expect(client.getQueryData(queryKeys.download)).toBeNull();
    expect(errors()).toEqual(["offline"]);
  });

  it("revealing the logs reports a failure", async () => {
    fake.fail("reveal_daemon_logs", { code: "not_found", message: "No log folder" });
    revealDaemonLogsAction(client);
    await settle(0);
    expect(errors()).toEqual(["No log folder"]);
  });
});
