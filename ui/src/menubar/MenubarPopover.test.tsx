import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DaemonConnection, Site } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { dropClient, makeClient } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { setBridge } from "../bridge/bridge";
import { byLabel, openMenu, pressEscape, renderWithCache, waitForPage, type Rendered } from "../test/render";
import { makeSite } from "../test/sites";
import { fitWindowToContent } from "./fit-window";
import { MenubarPopover, PopoverRow, openInMainWindow } from "./MenubarPopover";

let fake: FakeBridge;
let client: QueryClient;
let shown: Rendered | undefined;

beforeEach(() => {
  fake = installFakeBridge().answer("show_main_window", null).answer("quit_app", null).answer("plugin:window|set_size", null);
  client = makeClient();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
});

const routes = () => fake.callsOf("show_main_window").map((call) => call.args.to);

describe("openInMainWindow", () => {
  it.each([
    [{ kind: "detail" as const, id: "myapp.local", edit: true as const }, "/?dialog=detail&id=myapp.local&edit=true"],
    [{ kind: "detail" as const, id: "myapp.local" }, "/?dialog=detail&id=myapp.local"],
    [{ kind: "qr" as const, id: "a b" }, "/?dialog=qr&id=a+b"],
    [{ kind: "delete" as const, id: "x&y" }, "/?dialog=delete&id=x%26y"],
  ])("%j asks for %s", (request, to) => {
    openInMainWindow(request);
    expect(routes()).toEqual([to]);
  });
});

const text = (selector: string) => [...document.querySelectorAll(selector)].map((el) => el.textContent);

describe("MenubarPopover", () => {
  it.each<[string, DaemonConnection | undefined, Site[] | undefined, string, string[], string[]]>([
    ["down with sites cached", { state: "down", error: null }, [makeSite()], "not running", ["Start Varlo again"], []],
    ["connecting, no list yet", { state: "connecting", error: null }, undefined, "0 running", ["No tunnels yet."], []],
    ["connected with sites", { state: "connected", error: null },
      [makeSite(), makeSite({ id: "q", kind: "quick", status: "failed", problem: { code: "network", message: "No route" } })],
      "1 running", [], ["Local", "Quick tunnels"]],
  ])("%s", async (_case, connection, sites, count, list, groups) => {
    if (connection) client.setQueryData(queryKeys.connection, connection);
    if (sites) client.setQueryData(queryKeys.sites, sites);
    fake.hold("daemon_connection").hold("sites");
    shown = renderWithCache(client, <MenubarPopover />);
    await waitForPage(() => expect(text(".popover-count")).toEqual([count]));
    expect([...text(".popover-list > .popover-button"), ...text(".popover-empty")]).toEqual(list);
    expect(text(".popover-group")).toEqual(groups);
  });

  it("a failing site shows its problem instead of its port", async () => {
    client.setQueryData(queryKeys.connection, { state: "connected", error: null });
    client.setQueryData(queryKeys.sites, [makeSite(), makeSite({ id: "b", status: "app_not_running", target: "http://127.0.0.1:4000" })]);
    shown = renderWithCache(client, <MenubarPopover />);
    await waitForPage(() => expect(text(".popover-row-detail")).toEqual([
      "→ :3000",
      "Nothing is running on port 4000. Start your app, then it reconnects.",
    ]));
  });

  it("the entries and their shortcuts hand over to the main window or quit", async () => {
    shown = renderWithCache(client, <MenubarPopover />);
    const entries = [...document.querySelectorAll<HTMLButtonElement>(".popover-frame > .popover-button")];
    expect(entries.map((entry) => entry.textContent)).toEqual([
      "Create tunnel… Ctrl+N",
      "Open window Ctrl+O",
      "Settings… Ctrl+,",
      "Quit Ctrl+Q",
    ]);
    entries.forEach((entry) => entry.click());
    for (const code of ["KeyN", "KeyO", "Comma", "KeyQ"])
      window.dispatchEvent(new KeyboardEvent("keydown", { code, ctrlKey: true }));
    expect(routes()).toEqual(["/?dialog=create", null, "/?dialog=settings", "/?dialog=create", null, "/?dialog=settings"]);
    expect(fake.callsOf("quit_app")).toHaveLength(2);
  });
});

describe("PopoverRow", () => {
  it("carries the open-menu mark exactly while its menu is open", async () => {
    const site = makeSite({ id: "myapp" });
    client.setQueryData(queryKeys.sites, [site]);
    shown = renderWithCache(client, <PopoverRow site={site} />);
    const row = shown.container.querySelector(".popover-row")!;
    expect(row.hasAttribute("data-popup-within")).toBe(false);
    await openMenu(byLabel("More for myapp"));
    expect(row.hasAttribute("data-popup-within")).toBe(true);
    pressEscape();
    await waitForPage(() => expect(row.hasAttribute("data-popup-within")).toBe(false));
  }, 20_000);
});

describe("fitWindowToContent", () => {
  let observed: (() => void) | undefined;
  beforeEach(() => {
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          observed = callback;
        }
        observe() {}
        disconnect() {
          observed = undefined;
        }
      },
    );
  });

  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const frameOf = (height: () => number) => {
    const frame = document.createElement("div");
    frame.getBoundingClientRect = () => ({ height: height() }) as DOMRect;
    return frame;
  };
  const sizes = () => fake.callsOf("plugin:window|set_size").map((call) => call.args.value);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("asks for 420 × the frame's height on every size change and every gained focus, without feeding back", async () => {
    let height = 120.2;
    const stop = fitWindowToContent(frameOf(() => height));
    await settle();
    expect(fake.openListeners("window-focus")).toBe(1);
    observed?.();
    height = 300;
    observed?.();
    // The window's own resize reports the same frame size: nothing more is asked.
    observed?.();
    expect(fake.emit("window-focus", true)).toBe(1);
    // A loss of focus, and the web view's own focus events, ask nothing.
    fake.emit("window-focus", false);
    window.dispatchEvent(new Event("focus"));
    expect(sizes()).toEqual([
      { Logical: { width: 420, height: 121 } },
      { Logical: { width: 420, height: 300 } },
      { Logical: { width: 420, height: 300 } },
    ]);
    stop();
    expect(observed).toBeUndefined();
    expect(fake.openListeners("window-focus")).toBe(0);
    fake.emit("window-focus", true);
    expect(sizes()).toHaveLength(3);
  });

  it("re-fits on focus after the content changed while the window was hidden", async () => {
    let height = 80;
    const stop = fitWindowToContent(frameOf(() => height));
    await settle();
    observed?.();
    height = 200;
    fake.emit("window-focus", true);
    expect(sizes()).toEqual([{ Logical: { width: 420, height: 80 } }, { Logical: { width: 420, height: 200 } }]);
    // The size change the focus already answered asks nothing again.
    observed?.();
    expect(sizes()).toHaveLength(2);
    stop();
  });

  it("ends a subscription that answers after the page went away", async () => {
    fake.holdSubscriptions();
    const stop = fitWindowToContent(frameOf(() => 50));
    stop();
    expect(fake.openListeners("window-focus")).toBe(1);
    fake.releaseSubscriptions();
    await settle();
    expect(fake.openListeners("window-focus")).toBe(0);
  });

  it("ignores a refused size and a failed subscription; the next change tries again", async () => {
    fake.fail("plugin:window|set_size", "Not allowed");
    const failing = { invoke: fake.invoke.bind(fake), listen: () => Promise.reject("no events"), shown: () => {} };
    setBridge(failing);
    let height = 60;
    const stop = fitWindowToContent(frameOf(() => height));
    await settle();
    observed?.();
    height = 90;
    observed?.();
    await settle();
    expect(sizes()).toEqual([{ Logical: { width: 420, height: 60 } }, { Logical: { width: 420, height: 90 } }]);
    stop();
  });
});
