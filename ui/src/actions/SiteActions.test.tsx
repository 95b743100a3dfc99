import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Site } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { dropClient, makeClient } from "../test/cache";
import { openMenu } from "../test/render";
import { makeSite } from "../test/sites";
import { SiteActions, type DialogRequest } from "./SiteActions";

let fake: FakeBridge;
let client: QueryClient;
let root: Root;
let container: HTMLElement;
let requests: DialogRequest[];

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:log|log", null).hold("site_start").hold("site_stop").hold("site_remove");
  client = makeClient();
  requests = [];
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  dropClient(client);
});

function show(site: Site, compact = false) {
  client.setQueryData(queryKeys.sites, [site]);
  act(() =>
    root.render(
      <QueryClientProvider client={client}>
        <SiteActions site={site} compact={compact} onShow={(request) => requests.push(request)} />
      </QueryClientProvider>,
    ),
  );
}

const control = (label: string) => container.querySelector<HTMLElement>(`[aria-label="${label}"]`);

const openMenuOf = (label: string) => openMenu(control(label)!);

const itemState = (items: HTMLElement[]) =>
  items.map((item) => `${item.textContent}${item.hasAttribute("data-disabled") ? " (disabled)" : ""}`);

describe("SiteActions", () => {
  it("names every control after the site, in order", () => {
    show(makeSite({ address: "myapp.local" }));
    const labels = [...container.querySelectorAll("[aria-label]")].map((el) => el.getAttribute("aria-label"));
    expect(labels).toEqual(["Copy URL of myapp.local", "Open myapp.local in browser", "More for myapp.local", "myapp.local on"]);
    expect(control("myapp.local on")?.getAttribute("aria-checked")).toBe("true");
  });

  it("a quick tunnel still waiting for its address: copy, open and QR are off", async () => {
    show(makeSite({ id: "q1", kind: "quick", urls: [], enabled: false, status: "stopped" }));
    expect(control("Copy URL of Waiting for an address…")).toHaveProperty("disabled", true);
    expect(control("Open Waiting for an address… in browser")).toHaveProperty("disabled", true);
    expect(control("Waiting for an address… on")?.getAttribute("aria-checked")).toBe("false");
    expect(itemState(await openMenuOf("More for Waiting for an address…"))).toEqual([
      "Show details",
      "Show QR code (disabled)",
      "Restart (disabled)",
      "Edit…",
      "Delete…",
    ]);
  }, 20_000);

  // Opening a menu in this document takes a while under a loaded machine; one menu per case.
  it.each<[string, DialogRequest]>([
    ["Show details", { kind: "detail", id: "myapp" }],
    ["Show QR code", { kind: "qr", id: "myapp" }],
    ["Edit…", { kind: "detail", id: "myapp", edit: true }],
    ["Delete…", { kind: "delete", id: "myapp" }],
  ])("the menu's %s asks for %j", async (text, request) => {
    show(makeSite());
    const items = await openMenuOf("More for myapp");
    await act(async () => items.find((item) => item.textContent === text)!.click());
    expect(requests).toEqual([request]);
  }, 20_000);

  it("the switch starts the site, shown at once", async () => {
    show(makeSite({ enabled: false, status: "stopped" }));
    await act(async () => control("myapp on")!.click());
    expect(client.getQueryData<Site[]>(queryKeys.sites)?.[0]?.status).toBe("starting");
    expect(fake.held.map((call) => call.cmd)).toEqual(["site_start"]);
  });

  it("the compact form: quiet copy and open buttons, a ghost menu trigger, the small switch", () => {
    show(makeSite(), true);
    expect(control("Copy URL of myapp")?.className).toContain("button-quiet");
    expect(control("Open myapp in browser")?.className).toContain("button-quiet");
    expect(control("More for myapp")?.className).toContain("button-ghost");
    expect(control("myapp on")?.className).toContain("switch-small");
  });

  it("copy writes the URL and open hands it to the desktop", async () => {
    fake.answer("plugin:clipboard-manager|write_text", null).answer("plugin:opener|open_url", null);
    show(makeSite());
    await act(async () => control("Copy URL of myapp")!.click());
    await act(async () => control("Open myapp in browser")!.click());
    expect(fake.calls.filter((call) => call.cmd.startsWith("plugin:c") || call.cmd.startsWith("plugin:o"))).toEqual([
      { cmd: "plugin:clipboard-manager|write_text", args: { text: "http://myapp.local" } },
      { cmd: "plugin:opener|open_url", args: { url: "http://myapp.local" } },
    ]);
  });
});
