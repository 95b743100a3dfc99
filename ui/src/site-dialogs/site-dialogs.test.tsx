import type { QueryClient } from "@tanstack/react-query";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Site } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { createSiteMutation, createSiteSchema, defaultValues } from "../create-tunnel/create-site";
import type { CreateValues } from "../dialogs/dialog-store";
import { dropClient, makeClient, recordToasts, type RaisedToast } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, byLabel, press, renderWithCache, typeInto, waitForPage, type Rendered } from "../test/render";
import { makeSite } from "../test/sites";
import { DeleteSiteDialog } from "./DeleteSiteDialog";
import { QrCodeDialog } from "./QrCodeDialog";
import { SiteDetailDialog } from "./SiteDetailDialog";

let fake: FakeBridge;
let client: QueryClient;
let toasts: RaisedToast[];
let shown: Rendered | undefined;

beforeEach(() => {
  fake = installFakeBridge()
    .answer("plugin:log|log", null)
    .answer("logs", [])
    .answer("logs_follow", 1)
    .answer("logs_unfollow", null);
  client = makeClient();
  client.setQueryData(queryKeys.connection, { state: "connected", error: null });
  toasts = recordToasts();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
});

const sites = () => client.getQueryData<Site[]>(queryKeys.sites) ?? [];
const showSites = (list: Site[]) => {
  fake.answer("sites", list);
  client.setQueryData(queryKeys.sites, list);
};
const showDetail = (id: string, edit = false) => {
  const onOpenChange = vi.fn();
  shown = renderWithCache(client, <SiteDetailDialog id={id} edit={edit} onOpenChange={onOpenChange} />);
  return onOpenChange;
};
const editor = () => document.querySelector<HTMLFormElement>('form[aria-label="Edit target server"]');
const fieldError = () => editor()?.querySelector(".field-error")?.textContent;
const shownTarget = () => document.querySelector(".detail-target")?.textContent;

describe("the target editor", () => {
  const showEditor = async (site: Site) => {
    showSites([site]);
    showDetail(site.id, true);
    await waitForPage(() => expect(editor()).not.toBeNull());
  };

  it.each([
    ["Target host", "bad host!", "Use a host name or IP address", "localhost"],
    ["Target host", "  ", "Enter a host, for example 127.0.0.1", "localhost"],
    ["Target port", "0", "Ports go from 1 to 65535", "8080"],
    ["Target port", "80a", "Enter a port, for example 3000", "8080"],
  ])("%s %j shows %j, sends nothing and stays open; a fix clears it as typed", async (field, text, message, fixed) => {
    await showEditor(makeSite());
    typeInto(byLabel<HTMLInputElement>(field), text);
    expect(fieldError()).toBeUndefined();
    press(buttonNamed("Save"));
    expect(fieldError()).toBe(message);
    expect(editor()).not.toBeNull();
    expect(fake.callsOf("site_update")).toHaveLength(0);
    expect(sites()[0]!.target).toBe("http://127.0.0.1:3000");
    typeInto(byLabel<HTMLInputElement>(field), fixed);
    expect(fieldError()).toBeUndefined();
  });

  it("a valid save closes the editor and shows the new target before the daemon answers", async () => {
    fake.hold("site_update");
    await showEditor(makeSite());
    typeInto(byLabel<HTMLSelectElement>("Target scheme"), "https");
    typeInto(byLabel<HTMLInputElement>("Target host"), " localhost ");
    typeInto(byLabel<HTMLInputElement>("Target port"), "8443");
    press(buttonNamed("Save"));
    expect(editor()).toBeNull();
    await waitForPage(() => expect(shownTarget()).toBe("https://localhost:8443"));
    expect(sites()[0]!.target).toBe("https://localhost:8443");
    await waitForPage(() => expect(fake.held.map((call) => call.cmd)).toEqual(["site_update"]));
    expect(fake.held[0]!.args).toEqual({ id: "myapp", update: { target: "https://localhost:8443" } });
  });

  it("mod+Enter saves while the editor is shown", async () => {
    fake.hold("site_update");
    await showEditor(makeSite());
    typeInto(byLabel<HTMLInputElement>("Target port"), "4000");
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { code: "Enter", ctrlKey: true, bubbles: true }));
    });
    expect(editor()).toBeNull();
    await waitForPage(() => expect(shownTarget()).toBe("http://127.0.0.1:4000"));
  });

  it.each([
    ["3000", ["http", "127.0.0.1", "3000"]],
    [" 5173 ", ["http", "127.0.0.1", "5173"]],
    ["https://api.example.com", ["https", "api.example.com", "443"]],
  ])("a target %j starts the editor with %j", async (target, fields) => {
    await showEditor(makeSite({ target }));
    const values = ["Target scheme", "Target host", "Target port"].map((label) => byLabel<HTMLInputElement>(label).value);
    expect(values).toEqual(fields);
  });
});

describe("the detail of a pending row", () => {
  const values = (kind: CreateValues["kind"], change: Partial<CreateValues> = {}): CreateValues => ({
    ...defaultValues(kind),
    port: "3000",
    ...change,
  });
  const create = (typed: CreateValues) => {
    const result = createSiteSchema.check(typed);
    if (!result.ok) throw new Error("refused");
    act(() => createSiteMutation(client).mutate({ values: result.value, input: typed }));
  };

  it.each<[string, CreateValues, Partial<Site>, boolean]>([
    ["a quick row answered under another id closes", values("quick"), { id: "quick-1", kind: "quick" }, false],
    ["a local row whose id is its address stays open", values("local", { name: "shop" }), { id: "shop.local" }, true],
    [
      "a domain row whose id is its address stays open",
      values("domain", { name: "app", zone: "example.com" }),
      { id: "app.example.com", kind: "domain" },
      true,
    ],
  ])("%s", async (_case, typed, answer, open) => {
    fake.answer("local_ca", { created: true, trusted: true }).answer("sites", []).hold("site_create");
    client.setQueryData(queryKeys.sites, []);
    create(typed);
    const pending = sites()[0]!;
    const onOpenChange = showDetail(pending.id);
    await waitForPage(() => expect(document.querySelector(".site-detail")).not.toBeNull());
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    const site = makeSite({ address: pending.address, status: "starting", ...answer });
    await act(async () => fake.take("site_create").resolve(site));
    await waitForPage(() => expect(sites()).toEqual([site]));
    await waitForPage(() => expect(onOpenChange.mock.calls).toEqual(open ? [] : [[false]]));
    expect(document.querySelector(".site-detail") !== null).toBe(open);
  });
});

describe("the delete confirmation", () => {
  const confirmation = () => document.querySelector('[role="alertdialog"]');
  const showDelete = async () => {
    showSites([makeSite({ address: "myapp.local" })]);
    const onOpenChange = vi.fn();
    shown = renderWithCache(client, <DeleteSiteDialog id="myapp" onOpenChange={onOpenChange} />);
    await waitForPage(() => expect(confirmation()?.textContent).toContain("Delete myapp.local?"));
    return onOpenChange;
  };

  it("a press on the backdrop leaves it open", async () => {
    const onOpenChange = await showDelete();
    const backdrop = document.querySelector(".dialog-backdrop")!;
    act(() => {
      for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) {
        backdrop.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0 }));
      }
    });
    await waitForPage(() => {});
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(confirmation()).not.toBeNull();
  });

  it.each([
    [
      "Escape",
      () => confirmation()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    ],
    ["Cancel", () => buttonNamed("Cancel").click()],
  ])("%s closes it and deletes nothing", async (_case, close) => {
    const onOpenChange = await showDelete();
    act(close);
    await waitForPage(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(fake.callsOf("site_remove")).toHaveLength(0);
    expect(sites().map((site) => site.id)).toEqual(["myapp"]);
  });

  it("Delete removes the row at once and closes", async () => {
    fake.hold("site_remove");
    const onOpenChange = await showDelete();
    press(buttonNamed("Delete"));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(sites()).toEqual([]);
    await waitForPage(() => expect(fake.held.map((call) => call.args)).toEqual([{ id: "myapp" }]));
  });
});

describe("the QR code dialog", () => {
  const PNG = [0x89, 0x50, 0x4e, 0x47];
  beforeEach(() => {
    // The test document draws nothing; its canvas encodes to a fixed picture.
    const picture = { arrayBuffer: async () => new Uint8Array(PNG).buffer } as Blob;
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done) => done(picture));
  });

  const showQr = async (site: Site) => {
    shown = renderWithCache(client, <QrCodeDialog site={site} onOpenChange={() => {}} />);
    await waitForPage(() => expect(document.querySelector("canvas")).not.toBeNull());
  };

  it.each([
    ["https://shop.example.com/", "shop.example.com.png"],
    ["http://myapp.local", "myapp.local.png"],
  ])("Save PNG for %s suggests %s; cancelling writes nothing and shows no toast", async (url, name) => {
    fake.answer("plugin:dialog|save", null);
    await showQr(makeSite({ urls: [url] }));
    press(buttonNamed("Save PNG"));
    await waitForPage(() => expect(fake.callsOf("plugin:dialog|save")).toHaveLength(1));
    expect(fake.callsOf("plugin:dialog|save")[0]!.args).toEqual({
      options: { defaultPath: name, filters: [{ name: "PNG image", extensions: ["png"] }] },
    });
    await waitForPage(() => {});
    expect(fake.callsOf("plugin:fs|write_file")).toHaveLength(0);
    expect(toasts).toEqual([]);
  });

  it("Save PNG to a chosen file writes the drawn code and says so", async () => {
    fake.answer("plugin:dialog|save", "/home/me/code.png").answer("plugin:fs|write_file", null);
    await showQr(makeSite());
    press(buttonNamed("Save PNG"));
    await waitForPage(() => expect(toasts).toEqual([{ text: "Saved the QR code", tone: "success" }]));
    expect(fake.callsOf("plugin:fs|write_file").map((call) => call.args)).toEqual([{ path: "/home/me/code.png", data: PNG }]);
  });
});
