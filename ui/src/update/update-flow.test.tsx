import type { QueryClient } from "@tanstack/react-query";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AvailableUpdate } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { PREFERENCE_KEYS, readVersionPreference, writeVersionPreference } from "../prefs/preferences";
import { dropClient, makeClient, settleRendered } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { renderWithCache, type Rendered } from "../test/render";
import { useUpdateFlow } from "./update-flow";

const FOUND: AvailableUpdate = { version: "1.2.0", notes: null, downloaded: false };
const DOWNLOADED: AvailableUpdate = { ...FOUND, downloaded: true };

function Flow() {
  useUpdateFlow();
  return null;
}

let fake: FakeBridge;
let client: QueryClient;
let shown: Rendered | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  fake = installFakeBridge()
    .answer("plugin:log|log", null)
    .answer("update_check", FOUND)
    .answer("settings_get", { auto_install_updates: false })
    .answer("update_notify", null);
  client = makeClient();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
  vi.useRealTimers();
});

function showFlow() {
  shown = renderWithCache(client, <Flow />);
}

const flush = () => settleRendered();

async function refetch(key: readonly unknown[]): Promise<void> {
  await act(() => client.refetchQueries({ queryKey: key }));
  await flush();
}

describe("notifying once per version", () => {
  it("remembers the version before it asks for the notification", async () => {
    fake.hold("update_notify");
    showFlow();
    await flush();
    expect(fake.callsOf("update_notify")).toEqual([{ cmd: "update_notify", args: { version: "1.2.0" } }]);
    expect(readVersionPreference(PREFERENCE_KEYS.updateNotified)).toBe("1.2.0");
    fake.take("update_notify").resolve(null);
  });

  it("does not ask again after a failed notification, nor in a later run", async () => {
    fake.fail("update_notify", { code: "internal", message: "no notifications" });
    showFlow();
    await flush();
    expect(fake.callsOf("update_notify")).toHaveLength(1);
    shown!.unmount();
    showFlow();
    await flush();
    expect(client.getQueryData(queryKeys.update)).toEqual(FOUND);
    expect(fake.callsOf("update_notify")).toHaveLength(1);
  });

  it("asks again for a newer version", async () => {
    writeVersionPreference(PREFERENCE_KEYS.updateNotified, "1.1.0");
    showFlow();
    await flush();
    expect(fake.callsOf("update_notify").map((call) => call.args)).toEqual([{ version: "1.2.0" }]);
    fake.answer("update_check", { ...FOUND, version: "1.2.1" });
    await refetch(queryKeys.update);
    expect(fake.callsOf("update_notify").map((call) => call.args)).toEqual([{ version: "1.2.0" }, { version: "1.2.1" }]);
  });

  it("asks for nothing while no newer version is known", async () => {
    fake.answer("update_check", null);
    showFlow();
    await flush();
    expect(fake.callsOf("update_check")).toHaveLength(1);
    expect(fake.callsOf("update_notify")).toEqual([]);
    expect(fake.callsOf("update_download")).toEqual([]);
  });
});

describe("the background download", () => {
  it("downloads a found version once and keeps the downloaded record", async () => {
    fake.answer("settings_get", { auto_install_updates: true }).answer("update_download", DOWNLOADED);
    showFlow();
    await flush();
    expect(client.getQueryData(queryKeys.update)).toEqual(DOWNLOADED);
    // Later checks answer the downloaded record; nothing is downloaded again while it stays downloaded.
    fake.answer("update_check", DOWNLOADED);
    await refetch(queryKeys.update);
    await refetch(queryKeys.settings);
    expect(fake.callsOf("update_download")).toHaveLength(1);
  });

  it("downloads nothing while automatic installs are off", async () => {
    fake.answer("update_download", DOWNLOADED);
    showFlow();
    await flush();
    expect(client.getQueryData(queryKeys.settings)).toBeDefined();
    expect(fake.callsOf("update_download")).toEqual([]);
  });

  it("starts at once when automatic installs are turned on with a version not yet downloaded", async () => {
    fake.answer("update_download", DOWNLOADED);
    showFlow();
    await flush();
    expect(client.getQueryData(queryKeys.update)).toEqual(FOUND);
    expect(client.getQueryData(queryKeys.settings)).toBeDefined();
    expect(fake.callsOf("update_download")).toEqual([]);
    act(() => client.setQueryData(queryKeys.settings, { auto_install_updates: true }));
    await flush();
    expect(client.getQueryData(queryKeys.update)).toEqual(DOWNLOADED);
    expect(fake.callsOf("update_download")).toHaveLength(1);
  });

  it("leaves the cached record alone when there is nothing to download", async () => {
    fake.answer("settings_get", { auto_install_updates: true }).answer("update_download", null);
    showFlow();
    await flush();
    expect(fake.callsOf("update_download")).toHaveLength(1);
    expect(client.getQueryData(queryKeys.update)).toEqual(FOUND);
  });

  it("writes a failed download to the log and changes nothing the person sees", async () => {
    fake
      .answer("settings_get", { auto_install_updates: true })
      .fail("update_download", { code: "network", message: "The update could not be downloaded: timed out", hint: "h" });
    showFlow();
    await flush();
    expect(fake.callsOf("plugin:log|log")).toHaveLength(1);
    expect(fake.callsOf("plugin:log|log")[0]!.args).toMatchObject({
      level: 5,
      message: "background update download failed: The update could not be downloaded: timed out",
    });
    expect(client.getQueryData(queryKeys.update)).toEqual(FOUND);
  });
});
