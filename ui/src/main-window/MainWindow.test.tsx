import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.setConfig({ testTimeout: 30_000 });
import { createAppRouter } from "../router";
import { dropClient, makeClient } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { makeSite } from "../test/sites";
import { buttonNamed, waitForPage } from "../test/render";
import { PREFERENCE_KEYS, writeFlagPreference } from "../prefs/preferences";
import { closeDialog, currentDialog, openDialog } from "../dialogs/dialog-store";
import { FIRST_SCREEN_MARK } from "./first-screen";
import { dialogFromSearch } from "./use-dialog-routes";
import { loadLazyModules } from "../test/lazy-modules";

await loadLazyModules();

let fake: FakeBridge;
let client: QueryClient;
let root: Root | undefined;
let container: HTMLElement | undefined;

beforeEach(() => {
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  fake = installFakeBridge()
    .answer("daemon_connection", { state: "connected", error: null })
    .answer("sites", [makeSite({ address: "myapp.local" })])
    .answer("logs", [])
    .answer("logs_follow", 1)
    .answer("logs_unfollow", null)
    .answer("status", { online: true })
    .answer("cloudflared_info", { source: "managed", below_minimum: false });
  client = makeClient();
  closeDialog();
  performance.clearMarks();
  // The one-time sign-up prompt was made on an earlier start; its own tests clear this.
  writeFlagPreference(PREFERENCE_KEYS.signupPrompted, true);
});

afterEach(() => {
  if (root) act(() => root!.unmount());
  container?.remove();
  root = container = undefined;
  dropClient(client);
  closeDialog();
  window.history.replaceState(null, "", "/");
});

async function showMainAt(path: string) {
  window.history.replaceState(null, "", path);
  const router = createAppRouter(client);
  const where = document.createElement("div");
  container = where;
  document.body.append(where);
  const shown = createRoot(where);
  root = shown;
  await act(async () => {
    shown.render(
      <QueryClientProvider client={client}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
  });
  await waitForPage(() => expect(where.querySelector('[data-route="main"]')).not.toBeNull());
  await waitForPage(() => expect(window.location.search).toBe(""));
  return router;
}

describe("dialogs from a route", () => {
  it.each([
    [{ dialog: "qr" as const }, undefined],
    [{ dialog: "delete" as const }, undefined],
    [{ dialog: "detail" as const, id: "a" }, { kind: "detail", id: "a" }],
    [{ dialog: "detail" as const, id: "a", edit: true }, { kind: "detail", id: "a", edit: true }],
    [{ dialog: "qr" as const, id: "a" }, { kind: "qr", id: "a" }],
    [{ dialog: "delete" as const, id: "a", edit: true }, { kind: "delete", id: "a" }],
    [{ dialog: "settings" as const, id: "a" }, { kind: "settings" }],
    [{ dialog: "create" as const }, { kind: "create" }],
    [{ dialog: "keys" as const }, { kind: "keys" }],
    [{}, undefined],
  ])("%j opens %j", (search, dialog) => {
    expect(dialogFromSearch(search)).toEqual(dialog);
  });

  it("a qr route without an id opens nothing and the address becomes /", async () => {
    await showMainAt("/?dialog=qr");
    expect(currentDialog()).toBeUndefined();
    expect(window.location.pathname + window.location.search).toBe("/");
  });

  it("a detail route with edit opens the detail with its editor; the address becomes /", async () => {
    await showMainAt("/?dialog=detail&id=myapp&edit=true");
    expect(currentDialog()).toEqual({ kind: "detail", id: "myapp", edit: true });
    await waitForPage(() => expect(document.querySelector('form[aria-label="Edit target server"]')).not.toBeNull());
    const edit = [...document.querySelectorAll("button")].find((button) => button.textContent === "Edit");
    expect(edit?.disabled).toBe(true);
  });

  it("a navigate event replaces the open dialog with the route's", async () => {
    await showMainAt("/");
    act(() => openDialog({ kind: "settings" }));
    await act(async () => {
      fake.emit("navigate", { to: "/?dialog=delete&id=myapp" });
    });
    await waitForPage(() => expect(currentDialog()).toEqual({ kind: "delete", id: "myapp" }));
    await waitForPage(() => expect(document.querySelector('[role="alertdialog"]')?.textContent).toContain("Delete myapp.local?"));
    await waitForPage(() => expect(window.location.search).toBe(""));
  });

  it.each([
    ["KeyN", { kind: "create" }],
    ["Comma", { kind: "settings" }],
  ])("the hotkey %s replaces an open dialog with %j", async (code, dialog) => {
    await showMainAt("/");
    act(() => openDialog({ kind: "keys" }));
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { code, ctrlKey: true, bubbles: true }));
    });
    expect(currentDialog()).toEqual(dialog);
  });

  it("a hotkey typed into a text field does nothing", async () => {
    await showMainAt("/");
    const input = document.createElement("input");
    document.body.append(input);
    act(() => {
      input.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyN", ctrlKey: true, bubbles: true }));
    });
    expect(currentDialog()).toBeUndefined();
    input.remove();
  });

  it("the list shows the site's row with its controls, and the header its buttons", async () => {
    await showMainAt("/");
    const shown = container!;
    await waitForPage(() => expect(shown.querySelector('[data-site="myapp"]')).not.toBeNull());
    const row = shown.querySelector('[data-site="myapp"]')!;
    expect(row.querySelector(".site-row-name")?.textContent).toBe("myapp.local");
    expect(row.querySelector(".site-row-target")?.textContent).toBe("→ 127.0.0.1:3000");
    expect(shown.querySelector("#group-local")?.textContent).toBe("Local on your Wi-Fi");
    const header = [...shown.querySelectorAll(".main-header button")].map((b) => b.textContent || b.getAttribute("aria-label"));
    expect(header).toEqual(["API keys", "Settings", "Create tunnel"]);
  });
});

describe("the sign-up prompt on the main window", () => {
  beforeEach(() => localStorage.clear());

  it("starting with sites asks at once, and a second start does not", async () => {
    await showMainAt("/");
    await waitForPage(() => expect(currentDialog()).toEqual({ kind: "signup" }));
    act(() => root!.unmount());
    root = undefined;
    closeDialog();
    await showMainAt("/");
    await waitForPage(() => expect(container!.querySelector('[data-site="myapp"]')).not.toBeNull());
    expect(currentDialog()).toBeUndefined();
  });

  it.each<[string, boolean, string, { kind: "signup" } | undefined]>([
    ["an empty list before the welcome", false, ".onboarding", undefined],
    ["an empty list after the welcome", true, ".empty-state", { kind: "signup" }],
  ])("%s", async (_case, welcomed, screen, dialog) => {
    fake.answer("sites", []).answer("app_edition", "direct").answer("keys", []);
    if (welcomed) writeFlagPreference(PREFERENCE_KEYS.welcome, true);
    await showMainAt("/");
    await waitForPage(() => expect(container!.querySelector(screen)).not.toBeNull());
    await waitForPage(() => expect(currentDialog()).toEqual(dialog));
  });
});

describe("the update banner on the site list", () => {
  it("sits below the connection banner and above the list, and the window asks for the notification", async () => {
    fake
      .answer("daemon_connection", { state: "down", error: "gone" })
      .answer("update_check", { version: "1.2.0", notes: null, downloaded: false })
      .answer("settings_get", { auto_install_updates: false })
      .answer("update_notify", null);
    await showMainAt("/");
    const shown = container!;
    await waitForPage(() => expect(shown.querySelector('[aria-label="Varlo update"]')).not.toBeNull());
    const order = [...shown.querySelectorAll('[role="alert"], [aria-label="Varlo update"], .site-list')].map(
      (element) => element.getAttribute("role") ?? element.className,
    );
    expect(order).toEqual(["alert", "status", "site-list"]);
    await waitForPage(() => expect(fake.callsOf("update_notify").map((call) => call.args)).toEqual([{ version: "1.2.0" }]));
  });
});

describe("onboarding or the site list", () => {
  const firstRun = () =>
    fake
      .answer("sites", [])
      .answer("app_edition", "direct")
      .answer("cloudflared_info", { source: "managed", below_minimum: false, version: "2025.4.0" })
      .answer("settings_get", {
        notify_on_down: true,
        use_system_cloudflared: false,
        usage_counts: true,
        auto_install_updates: false,
      })
      .answer("local_ca", { created: true, trusted: true })
      .answer("keys", [])
      .answer("domains", []);
  const onboardingShown = () => container!.querySelector(".onboarding") !== null;

  it("an empty list before the onboarding was ever finished shows the onboarding", async () => {
    firstRun();
    await showMainAt("/");
    await waitForPage(() => expect(onboardingShown()).toBe(true));
    expect(container!.querySelector(".site-list-screen")).toBeNull();
  });

  it.each([
    ["varlo.welcome", '{"on":true}'],
    ["tunnel.welcome", '{"on":true}'],
  ])("with %s set, an empty list shows the empty state and a header without Create tunnel", async (key, value) => {
    localStorage.setItem(key, value);
    firstRun();
    await showMainAt("/");
    await waitForPage(() => expect(container!.querySelector(".empty-state-title")?.textContent).toBe("No tunnels yet"));
    expect(onboardingShown()).toBe(false);
    const header = [...container!.querySelectorAll(".main-header button")].map(
      (b) => b.textContent || b.getAttribute("aria-label"),
    );
    expect(header).toEqual(["API keys", "Settings"]);
  });

  it("a list still loading shows the site list screen, not the onboarding", async () => {
    firstRun().hold("sites");
    await showMainAt("/");
    expect(container!.querySelector(".site-list-screen")).not.toBeNull();
    expect(onboardingShown()).toBe(false);
  });

  it("finishing the onboarding shows the site list's empty state with the create dialog above it", async () => {
    firstRun().answer("app_edition", "app_store");
    await showMainAt("/");
    await waitForPage(() => expect(onboardingShown()).toBe(true));
    await waitForPage(() => expect(document.querySelector(".setup-progress")?.textContent).toBe("1Cloudflare2Finish"));
    act(() => buttonNamed("Skip for now").click());
    await waitForPage(() => expect(buttonNamed("Create your first tunnel")).toBeTruthy());
    act(() => buttonNamed("Create your first tunnel").click());
    await waitForPage(() => expect(container!.querySelector(".empty-state")).not.toBeNull());
    expect(onboardingShown()).toBe(false);
    expect(currentDialog()).toEqual({ kind: "create" });
    expect(localStorage.getItem("varlo.welcome")).toBe('{"on":true}');
  });

  it("a site that appears while the onboarding shows replaces it with the list", async () => {
    firstRun();
    await showMainAt("/");
    await waitForPage(() => expect(onboardingShown()).toBe(true));
    act(() => {
      fake.emit("daemon-event", { type: "site_changed", data: makeSite({ address: "myapp.local" }) });
    });
    await waitForPage(() => expect(container!.querySelector('[data-site="myapp"]')).not.toBeNull());
    expect(onboardingShown()).toBe(false);
    expect(localStorage.getItem("varlo.welcome")).toBeNull();
  });

  it("under the onboarding a new version is still notified, with no banner", async () => {
    firstRun()
      .answer("update_check", { version: "1.2.0", notes: null, downloaded: false })
      .answer("update_notify", null);
    await showMainAt("/");
    await waitForPage(() => expect(onboardingShown()).toBe(true));
    await waitForPage(() => expect(fake.callsOf("update_notify").map((call) => call.args)).toEqual([{ version: "1.2.0" }]));
    expect(container!.querySelector('[aria-label="Varlo update"]')).toBeNull();
  });

  it("under the onboarding an update-requested event installs nothing", async () => {
    firstRun()
      .answer("update_check", { version: "1.2.0", notes: null, downloaded: true })
      .answer("update_notify", null)
      .hold("update_install");
    await showMainAt("/");
    await waitForPage(() => expect(onboardingShown()).toBe(true));
    await waitForPage(() => expect(fake.callsOf("update_notify")).toHaveLength(1));
    await act(async () => {
      fake.emit("update-requested", { version: "1.2.0" });
    });
    await waitForPage(() => {});
    expect(fake.callsOf("update_install")).toHaveLength(0);
    expect(onboardingShown()).toBe(true);
  });

  it("the create hotkey opens its dialog above the onboarding", async () => {
    firstRun();
    await showMainAt("/");
    await waitForPage(() => expect(onboardingShown()).toBe(true));
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyN", ctrlKey: true, bubbles: true }));
    });
    expect(currentDialog()).toEqual({ kind: "create" });
    expect(onboardingShown()).toBe(true);
  });
});

describe("the first screen", () => {
  const marked = () => performance.getEntriesByName(FIRST_SCREEN_MARK, "mark").length;
  // A drawn frame and the task after it: when the page reports a screen it has drawn.
  const nextFrame = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done))));

  beforeEach(async () => {
    // A report an earlier test's page scheduled lands before this test starts.
    await nextFrame();
    fake.shownReports = 0;
  });

  it.each([
    ["a list with a site", (call: { resolve(value: unknown): void }) => call.resolve([makeSite({ address: "myapp.local" })])],
    ["an empty list", (call: { resolve(value: unknown): void }) => call.resolve([])],
    [
      "a list the daemon could not give",
      (call: { reject(failure: unknown): void }) =>
        call.reject({ code: "daemon_down", message: "varlo daemon is not reachable: not connected" }),
    ],
  ])("is reported to the shell once, after it is drawn with %s, not while the sites load", async (_, settle) => {
    fake.hold("sites");
    await showMainAt("/");
    await nextFrame();
    expect([marked(), fake.shownReports]).toEqual([0, 0]);
    await act(async () => settle(fake.take("sites")));
    await waitForPage(() => expect(marked()).toBe(1));
    await nextFrame();
    await nextFrame();
    expect(fake.shownReports).toBe(1);
  });

  it("is reported once per page, not again when the main window shows again", async () => {
    await showMainAt("/");
    await waitForPage(() => expect(fake.shownReports).toBe(1));
    act(() => root!.unmount());
    root = undefined;
    await showMainAt("/");
    await nextFrame();
    await nextFrame();
    expect([marked(), fake.shownReports]).toEqual([1, 1]);
  });
});
