import type { QueryClient } from "@tanstack/react-query";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AvailableUpdate } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { PREFERENCE_KEYS, readVersionPreference, writeVersionPreference } from "../prefs/preferences";
import { dropClient, makeClient, recordToasts, settleRendered, type RaisedToast } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, press, renderWithCache, type Rendered } from "../test/render";
import { UpdateBanner } from "./UpdateBanner";

const FOUND: AvailableUpdate = { version: "1.2.0", notes: null, downloaded: false };
const INSTALL_FAILED = { code: "network", message: "The update could not be installed: disk full" };

let fake: FakeBridge;
let client: QueryClient;
let shown: Rendered | undefined;
let toasts: RaisedToast[];

beforeEach(() => {
  vi.useFakeTimers();
  fake = installFakeBridge().answer("update_check", null).hold("update_install");
  client = makeClient();
  toasts = recordToasts();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
  vi.useRealTimers();
});

const flush = () => settleRendered();

async function showBanner(update: AvailableUpdate | null = FOUND) {
  client.setQueryData(queryKeys.update, update);
  shown = renderWithCache(client, <UpdateBanner />);
  await flush();
}

function banner(): HTMLElement | null {
  return document.querySelector('[role="status"][aria-label="Varlo update"]');
}

function bannerText(): string | undefined {
  return banner()?.querySelector(".alert-banner-text")?.textContent ?? undefined;
}

function bannerButtons(): string[] {
  return [...(banner()?.querySelectorAll("button") ?? [])].map((button) => button.textContent ?? "");
}

async function emit(event: string, payload: unknown): Promise<void> {
  act(() => {
    fake.emit(event, payload);
  });
  await flush();
}

async function pressAndFlush(text: string): Promise<void> {
  press(buttonNamed(text));
  await flush();
}

describe("the banner's forms", () => {
  it.each<[string, AvailableUpdate, string, string[]]>([
    ["a found version", FOUND, "Varlo 1.2.0 is available", ["Later", "Update"]],
    ["a found version with notes", { ...FOUND, notes: "Faster" }, "Varlo 1.2.0 is available", ["What's new", "Later", "Update"]],
    ["a downloaded version", { ...FOUND, downloaded: true }, "Varlo 1.2.0 is ready. It installs when you quit.",
      ["Later", "Restart to update"]],
  ])("%s", async (_case, update, text, buttons) => {
    await showBanner(update);
    expect(bannerText()).toBe(text);
    expect(bannerButtons()).toEqual(buttons);
  });

  it("shows nothing without a newer version", async () => {
    await showBanner(null);
    expect(banner()).toBeNull();
  });

  it("shows the failed install's message with Later and Retry, and raises no toast", async () => {
    await showBanner();
    await pressAndFlush("Update");
    act(() => fake.take("update_install").reject(INSTALL_FAILED));
    await flush();
    expect(bannerText()).toBe("The update could not be installed: disk full");
    expect(bannerButtons()).toEqual(["Later", "Retry"]);
    expect(toasts).toEqual([]);

    await pressAndFlush("Retry");
    expect(fake.callsOf("update_install")).toHaveLength(2);
    expect(bannerText()).toBe("Downloading…");
  });

  it("Later on a failed install clears the failure and puts the version off", async () => {
    await showBanner();
    await pressAndFlush("Update");
    act(() => fake.take("update_install").reject(INSTALL_FAILED));
    await flush();
    await pressAndFlush("Later");
    expect(banner()).toBeNull();
    expect(readVersionPreference(PREFERENCE_KEYS.updateDismissed)).toBe("1.2.0");
  });
});

describe("Later", () => {
  it("hides the version at once and across restarts, but not a newer one", async () => {
    await showBanner();
    await pressAndFlush("Later");
    expect(banner()).toBeNull();
    expect(readVersionPreference(PREFERENCE_KEYS.updateDismissed)).toBe("1.2.0");

    shown!.unmount();
    await showBanner();
    expect(banner()).toBeNull();

    act(() => client.setQueryData(queryKeys.update, { ...FOUND, version: "1.2.1" }));
    await flush();
    expect(bannerText()).toBe("Varlo 1.2.1 is available");
  });

  it("an update requested from the tray after Later still installs, and the download shows", async () => {
    writeVersionPreference(PREFERENCE_KEYS.updateDismissed, "1.2.0");
    await showBanner();
    expect(banner()).toBeNull();
    await emit("update-requested", { version: "1.2.0" });
    expect(fake.callsOf("update_install")).toHaveLength(1);
    expect(bannerText()).toBe("Downloading…");
  });
});

describe("installing", () => {
  it("shows the download's percentage, an unknown size as indeterminate, and 100 % as installing", async () => {
    await showBanner();
    await pressAndFlush("Update");
    const bar = () => banner()?.querySelector('[role="progressbar"]');
    expect(bar()?.getAttribute("aria-label")).toBe("Downloading Varlo 1.2.0");

    await emit("update-progress", { downloaded: 262_144 });
    expect(bannerText()).toBe("Downloading…");
    expect(bar()?.hasAttribute("data-indeterminate")).toBe(true);

    await emit("update-progress", { downloaded: 262_144, total: 1_000_000 });
    expect(bannerText()).toBe("Downloading… 26%");
    expect(bar()?.getAttribute("aria-valuenow")).toBe("26");

    await emit("update-progress", { downloaded: 1_000_000, total: 1_000_000 });
    expect(bannerText()).toBe("Installing Varlo 1.2.0…");
    expect(bannerButtons()).toEqual([]);
  });

  it("an install of a downloaded version shows installing at once", async () => {
    await showBanner({ ...FOUND, downloaded: true });
    await pressAndFlush("Restart to update");
    expect(bannerText()).toBe("Installing Varlo 1.2.0…");
  });

  it("a retry starts without the last attempt's percentage", async () => {
    await showBanner();
    await pressAndFlush("Update");
    await emit("update-progress", { downloaded: 5, total: 10 });
    act(() => fake.take("update_install").reject(INSTALL_FAILED));
    await flush();
    await pressAndFlush("Retry");
    expect(bannerText()).toBe("Downloading…");
  });

  it("runs two requests in quick succession one after the other", async () => {
    await showBanner();
    await pressAndFlush("Update");
    await emit("update-requested", { version: "1.2.0" });
    expect(fake.callsOf("update_install")).toHaveLength(1);

    act(() => fake.take("update_install").reject(INSTALL_FAILED));
    await flush();
    expect(fake.callsOf("update_install")).toHaveLength(2);
    expect(bannerText()).toBe("Downloading…");
  });

  it("stops listening when the banner goes away", async () => {
    await showBanner();
    expect(fake.openListeners("update-progress")).toBe(1);
    expect(fake.openListeners("update-requested")).toBe(1);
    shown!.unmount();
    shown = undefined;
    await flush();
    expect(fake.openListeners()).toBe(0);
  });
});

describe("a newer version found meanwhile", () => {
  it.each<[string, () => Promise<void>, string]>([
    ["a failed install", async () => {
      act(() => fake.take("update_install").reject(INSTALL_FAILED));
      await flush();
    }, "The update could not be installed: disk full"],
    ["an install at 26 %", () => emit("update-progress", { downloaded: 262_144, total: 1_000_000 }),
      "Downloading… 26%"],
  ])("starts afresh after %s of the older one", async (_case, meanwhile, older) => {
    await showBanner();
    await pressAndFlush("Update");
    await meanwhile();
    expect(bannerText()).toBe(older);

    act(() => client.setQueryData(queryKeys.update, { ...FOUND, version: "1.2.1" }));
    await flush();
    expect(bannerText()).toBe("Varlo 1.2.1 is available");
    expect(bannerButtons()).toEqual(["Later", "Update"]);
  });
});

describe("What's new", () => {
  it("opens the notes with their line breaks and spaces kept", async () => {
    const notes = "  Faster start\n\n- Fixed   the tray\n";
    await showBanner({ ...FOUND, notes });
    await pressAndFlush("What's new");
    const dialog = document.querySelector('[role="dialog"]');
    expect(dialog?.querySelector("h2")?.textContent).toBe("What's new in Varlo 1.2.0");
    expect(dialog?.querySelector(".whats-new-notes")?.textContent).toBe(notes);
  });
});
