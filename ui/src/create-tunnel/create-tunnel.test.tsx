import { act } from "react";
import type { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DomainGroup, Site } from "../bindings/generated";
import { queryKeys, sitesQuery } from "../cache/keys";
import { closeDialog, currentDialog, openDialog, type CreateValues } from "../dialogs/dialog-store";
import { dropClient, makeClient, recordToasts, use, type RaisedToast } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, byLabel, press, renderWithCache, typeInto, waitForPage, type Rendered } from "../test/render";
import { makeSite } from "../test/sites";
import {
  createRequest,
  createSiteMutation,
  createSiteSchema,
  defaultValues,
  pendingSite,
} from "./create-site";
import { CreateTunnelDialog } from "./CreateTunnelDialog";

const values = (kind: CreateValues["kind"], change: Partial<CreateValues> = {}): CreateValues => ({
  ...defaultValues(kind),
  port: "3000",
  ...change,
});

const group = (key: string, id: string, zones: string[]): DomainGroup => ({
  account: { id, name: `Account ${id}` },
  key,
  zones: zones.map((name) => ({ id: `z-${name}`, name, account: `Account ${id}`, account_id: id })),
});

describe("create form rules", () => {
  const LOCAL = "Letters, digits and hyphens only, for example myapp";
  const DOMAIN = "Letters, digits and hyphens only, for example app";
  it.each<[string, Partial<CreateValues>, Record<string, string>]>([
    ["local", { name: "-app" }, { name: LOCAL }],
    ["local", { name: "app-" }, { name: LOCAL }],
    ["local", { name: "my.app" }, { name: LOCAL }],
    ["local", { name: "" }, { name: LOCAL }],
    ["domain", { name: "api..eu", zone: "example.com" }, { name: DOMAIN }],
    ["domain", { name: "app", zone: "" }, { zone: "Pick a domain" }],
    ["quick", { port: "0" }, { port: "Ports go from 1 to 65535" }],
    ["quick", { port: "65536" }, { port: "Ports go from 1 to 65535" }],
    ["quick", { port: "30a0" }, { port: "Enter a port, for example 3000" }],
    ["quick", { port: "123456" }, { port: "Enter a port, for example 3000" }],
    ["quick", { port: "" }, { port: "Enter a port, for example 3000" }],
    ["quick", { host: "  " }, { host: "Enter a host, for example 127.0.0.1" }],
  ])("a %s form with %j shows %j", (kind, change, errors) => {
    const result = createSiteSchema.check(values(kind as CreateValues["kind"], { name: "app", ...change }));
    expect(result).toEqual({ ok: false, errors });
  });

  it.each<[CreateValues, object]>([
    [values("local", { name: " MyApp " }), { kind: "local", name: "myapp", target: "http://127.0.0.1:3000", auto_start: true }],
    [values("quick", { port: "6006" }), { kind: "quick", name: null, target: "http://127.0.0.1:6006", auto_start: false }],
    [
      values("domain", { name: "API.eu", zone: "example.com", scheme: "https", host: "localhost" }),
      { kind: "domain", name: "api.eu.example.com", target: "https://localhost:3000", auto_start: true },
    ],
  ])("%j is sent as %j", (typed, request) => {
    const result = createSiteSchema.check(typed);
    if (!result.ok) throw new Error("refused");
    expect(createRequest(result.value)).toEqual(request);
  });
});

let fake: FakeBridge;
let client: QueryClient;
let toasts: RaisedToast[];
let shown: Rendered | undefined;

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:log|log", null).answer("sites", []);
  client = makeClient();
  toasts = recordToasts();
  closeDialog();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  closeDialog();
  dropClient(client);
  vi.restoreAllMocks();
});

const sites = () => client.getQueryData<Site[]>(queryKeys.sites) ?? [];
const create = (typed: CreateValues) => {
  const result = createSiteSchema.check(typed);
  if (!result.ok) throw new Error("refused");
  act(() => createSiteMutation(client).mutate({ values: result.value, input: typed }));
};

describe("pendingSite", () => {
  it("takes the address as its id unless a listed site has it", () => {
    expect(pendingSite(client, values("local", { name: "myapp" })).id).toBe("myapp.local");
    client.setQueryData(queryKeys.sites, [makeSite({ id: "myapp.local" })]);
    const pending = pendingSite(client, values("local", { name: "myapp" }), () => "uuid");
    expect(pending).toMatchObject({ id: "pending-uuid", address: "myapp.local", status: "starting", urls: [] });
    expect(pendingSite(client, values("quick")).id).toMatch(/^pending-[0-9a-f-]{36}$/);
    expect(pendingSite(client, values("quick")).address).toBeUndefined();
  });

  it("a domain row carries the account and key of the group holding its zone", () => {
    client.setQueryData(queryKeys.domains, [group("Work", "a", ["one.dev"]), group("Home", "b", ["two.dev"])]);
    expect(pendingSite(client, values("domain", { name: "app", zone: "two.dev" }))).toMatchObject({
      id: "app.two.dev",
      address: "app.two.dev",
      account: { id: "b", name: "Account b" },
      key: "Home",
      auto_start: true,
    });
  });
});

describe("createSiteMutation", () => {
  it("shows a pending quick row that the daemon's site replaces", async () => {
    client.setQueryData(queryKeys.sites, [makeSite()]);
    fake.hold("site_create");
    create(values("quick", { port: "6006" }));
    expect(sites().map((site) => [site.id.startsWith("pending-"), site.status])).toEqual([
      [false, "running"],
      [true, "starting"],
    ]);
    const answer = makeSite({ id: "quick-1", kind: "quick", urls: [], status: "starting" });
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    await act(async () => fake.take("site_create").resolve(answer));
    await waitForPage(() => expect(sites().map((site) => site.id)).toEqual(["myapp", "quick-1"]));
    expect(toasts).toContainEqual({ text: "Waiting for an address… is starting" });
  });

  it.each([
    [true, ["local_ca", "site_create"]],
    [false, ["local_ca", "local_ca_trust", "site_create"]],
  ])("a local create with the authority trusted=%s sends %j", async (trusted, sent) => {
    fake.answer("local_ca", { created: true, trusted }).answer("local_ca_trust", { created: true, trusted: true });
    fake.answer("site_create", makeSite({ id: "shop.local" }));
    create(values("local", { name: "shop" }));
    await waitForPage(() => expect(sites().map((site) => site.id)).toEqual(["shop.local"]));
    expect(fake.calls.map((call) => call.cmd).filter((cmd) => cmd !== "plugin:log|log" && cmd !== "sites")).toEqual(sent);
    expect(client.getQueryData(queryKeys.localCa)).toMatchObject({ trusted: true });
  });

  it("a refused trust fails the create with its reason and sends no site_create", async () => {
    client.setQueryData(queryKeys.localCa, { created: true, trusted: false });
    fake.fail("local_ca_trust", { code: "internal", message: "cancelled" });
    const typed = values("local", { name: "Shop " });
    create(typed);
    await waitForPage(() => expect(currentDialog()).toBeDefined());
    expect(currentDialog()).toEqual({
      kind: "create",
      type: "local",
      draft: { values: typed, error: "Your computer did not trust the local certificate: cancelled" },
    });
    expect(fake.callsOf("site_create")).toHaveLength(0);
    expect(sites()).toEqual([]);
  });

  it("a failure drops the pending row at once and fetches the list again", async () => {
    fake.answer("sites", [makeSite()]);
    const stopUsing = use(client, sitesQuery());
    await waitForPage(() => expect(sites().map((site) => site.id)).toEqual(["myapp"]));
    fake.hold("site_create").hold("sites");
    create(values("quick"));
    expect(sites()).toHaveLength(2);
    await waitForPage(() => expect(fake.held.map((call) => call.cmd)).toEqual(["site_create"]));
    await act(async () => fake.take("site_create").reject({ code: "network", message: "Offline" }));
    await waitForPage(() => expect(sites().map((site) => site.id)).toEqual(["myapp"]));
    await waitForPage(() => expect(fake.held.map((call) => call.cmd)).toEqual(["sites"]));
    expect(currentDialog()).toMatchObject({ kind: "create", draft: { error: "Offline" } });
    stopUsing();
  });

  it("a failure while another dialog is open shows an error toast instead", async () => {
    fake.fail("site_create", { code: "already_exists", message: "That name is taken" });
    openDialog({ kind: "settings" });
    create(values("quick"));
    await waitForPage(() => expect(toasts).toContainEqual({ text: "That name is taken", tone: "error" }));
    expect(currentDialog()).toEqual({ kind: "settings" });
    expect(sites()).toEqual([]);
  });
});

describe("CreateTunnelDialog", () => {
  beforeEach(() => {
    fake.answer("local_ca", { created: true, trusted: false }).answer("domains", []);
  });

  const title = () => document.querySelector(".dialog-title")?.textContent;

  it("goes from the kinds to a form whose hint follows the typed name, and submits it lower-cased", async () => {
    const onOpenChange = vi.fn();
    fake.hold("site_create").answer("local_ca_trust", { created: true, trusted: true });
    shown = renderWithCache(client, <CreateTunnelDialog onOpenChange={onOpenChange} />);
    expect(title()).toBe("Create tunnel");
    expect([...document.querySelectorAll(".kind-choice")].map((el) => el.textContent)).toEqual([
      "Local domainOn your Wi-Fi only. For your own devices.https://myapp.localNo account",
      "Quick tunnelPublic link in seconds. Changes every time.https://calm-river-maple.trycloudflare.comNo account",
      "Custom domainPublic and permanent, on your own domain.https://app.example.comCloudflare",
    ]);
    press(document.querySelectorAll(".kind-choice")[0]!);
    await waitForPage(() => expect(title()).toBe("Local domain"));
    await waitForPage(() =>
      expect(document.querySelector(".create-hint")?.textContent).toBe(
        "Opens at https://myapp.local and http://myapp.local. The first time, your computer asks for your password once to trust the local certificate.",
      ),
    );
    typeInto(document.querySelector<HTMLInputElement>("#site-name")!, "Demo ");
    expect(document.querySelector(".create-hint")?.textContent).toContain("Opens at https://demo.local and http://demo.local.");
    press(buttonNamed("Create"));
    expect(document.querySelector(".field-error")?.textContent).toBe("Enter a port, for example 3000");
    expect(document.activeElement).toBe(byLabel("Target port"));
    typeInto(byLabel<HTMLInputElement>("Target port"), "3000");
    expect(document.querySelector(".field-error")).toBeNull();
    press(buttonNamed("Create"));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(sites().map((site) => site.id)).toEqual(["demo.local"]);
    await waitForPage(() => expect(fake.callsOf("site_create")).toHaveLength(1));
    expect(fake.callsOf("local_ca_trust")).toHaveLength(1);
    expect(fake.callsOf("site_create")[0]!.args).toEqual({
      request: { kind: "local", name: "demo", target: "http://127.0.0.1:3000", auto_start: true },
    });
  });

  it("reopens on a draft with its error; another kind shows its defaults, and back again the draft", async () => {
    const typed = values("local", { name: "Taken", port: "8080" });
    shown = renderWithCache(
      client,
      <CreateTunnelDialog draft={{ values: typed, error: "That name is taken" }} onOpenChange={() => {}} />,
    );
    await waitForPage(() => expect(title()).toBe("Local domain"));
    expect(document.querySelector<HTMLInputElement>("#site-name")!.value).toBe("Taken");
    expect(byLabel<HTMLInputElement>("Target port").value).toBe("8080");
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("That name is taken");
    press(buttonNamed("Change type"));
    press(document.querySelectorAll(".kind-choice")[1]!);
    await waitForPage(() => expect(title()).toBe("Quick tunnel"));
    expect(byLabel<HTMLInputElement>("Target port").value).toBe("");
    expect(byLabel<HTMLInputElement>("Target port").placeholder).toBe("6006");
    expect(document.querySelector('[role="alert"]')).toBeNull();
    press(buttonNamed("Change type"));
    press(document.querySelectorAll(".kind-choice")[0]!);
    await waitForPage(() => expect(document.querySelector('[role="alert"]')?.textContent).toBe("That name is taken"));
  });

  it("fills in the first zone and names the key of each group when there are several keys", async () => {
    fake.answer("domains", [group("Work", "a", ["one.dev", "uno.dev"]), group("Home", "b", ["two.dev"]), group("Home", "c", [])]);
    shown = renderWithCache(client, <CreateTunnelDialog initial="domain" onOpenChange={() => {}} />);
    await waitForPage(() => expect(byLabel("Choose domain").textContent).toBe(".one.dev"));
    press(byLabel("Choose domain"));
    await waitForPage(() => expect(document.querySelectorAll(".menu-group-label")).toHaveLength(2));
    expect([...document.querySelectorAll(".menu-group-label")].map((el) => el.textContent)).toEqual([
      "Account avia Work",
      "Account bvia Home",
    ]);
    expect(document.body.textContent).toContain("+ Add API key");
  });

  describe("messages before a failed submit", () => {
    const LOCAL = "Letters, digits and hyphens only, for example myapp";
    const PORT = "Enter a port, for example 3000";
    const messages = () => [...document.querySelectorAll(".field-error")].map((el) => el.textContent);
    const chooseZone = async (zone: string) => {
      press(byLabel("Choose domain"));
      await waitForPage(() => expect(document.querySelectorAll('[role="menuitemradio"]').length).toBeGreaterThan(0));
      press([...document.querySelectorAll('[role="menuitemradio"]')].find((item) => item.textContent === zone)!);
      await waitForPage(() => expect(byLabel("Choose domain").textContent).toBe(`.${zone}`));
    };

    it("choosing a domain on a fresh custom-domain form checks the zone alone", async () => {
      fake.answer("domains", [group("Work", "a", ["one.dev", "uno.dev"])]);
      shown = renderWithCache(client, <CreateTunnelDialog initial="domain" onOpenChange={() => {}} />);
      await waitForPage(() => expect(byLabel("Choose domain").textContent).toBe(".one.dev"));
      await chooseZone("uno.dev");
      expect(messages()).toEqual([]);
      // Choosing did not count as a failed submit: typing is not checked yet.
      typeInto(document.querySelector<HTMLInputElement>("#site-name")!, "api..eu");
      expect(messages()).toEqual([]);
      press(buttonNamed("Create"));
      expect(messages()).toEqual(["Letters, digits and hyphens only, for example app", PORT]);
      typeInto(document.querySelector<HTMLInputElement>("#site-name")!, "api");
      expect(messages()).toEqual([PORT]);
    });

    it("a test of an invalid target shows the target's messages only, and typing is not checked after it", async () => {
      shown = renderWithCache(client, <CreateTunnelDialog initial="local" onOpenChange={() => {}} />);
      await waitForPage(() => expect(title()).toBe("Local domain"));
      press(buttonNamed("Test connection"));
      expect(messages()).toEqual([PORT]);
      expect(fake.callsOf("test_target")).toHaveLength(0);
      typeInto(document.querySelector<HTMLInputElement>("#site-name")!, "-app");
      typeInto(byLabel<HTMLInputElement>("Target host"), "");
      expect(messages()).toEqual([PORT]);
      press(buttonNamed("Create"));
      expect(messages()).toEqual([LOCAL, "Enter a host, for example 127.0.0.1"]);
      expect(document.activeElement).toBe(document.querySelector("#site-name"));
      typeInto(document.querySelector<HTMLInputElement>("#site-name")!, "app");
      typeInto(byLabel<HTMLInputElement>("Target host"), "localhost");
      expect(messages()).toEqual([PORT]);
      expect(fake.callsOf("site_create")).toHaveLength(0);
    });
  });

  it("with the add-key dialog over the form, mod+Enter submits only the add-key dialog", async () => {
    fake.answer("keys", []);
    shown = renderWithCache(client, <CreateTunnelDialog initial="domain" onOpenChange={() => {}} />);
    await waitForPage(() => expect(title()).toBe("Custom domain"));
    press(byLabel("Choose domain"));
    await waitForPage(() => expect(document.querySelectorAll('[role="menuitem"]')).toHaveLength(1));
    press(document.querySelector('[role="menuitem"]')!);
    await waitForPage(() => expect(document.querySelector(".add-key-form")).not.toBeNull());
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { code: "Enter", ctrlKey: true, bubbles: true }));
    });
    await waitForPage(() => expect(document.querySelector(".add-key-form .field-error")?.textContent).toBe("Paste the key from Cloudflare"));
    expect(document.querySelector(".create-form .field-error")).toBeNull();
    expect(fake.callsOf("site_create")).toHaveLength(0);
  });

  it("tests the connection and shows the daemon's answer", async () => {
    fake.answer("test_target", { reachable: false, message: "Nothing answers on port 3001" });
    shown = renderWithCache(client, <CreateTunnelDialog initial="quick" onOpenChange={() => {}} />);
    await waitForPage(() => expect(title()).toBe("Quick tunnel"));
    press(buttonNamed("Test connection"));
    expect(fake.callsOf("test_target")).toHaveLength(0);
    expect(document.querySelector(".field-error")?.textContent).toBe("Enter a port, for example 3000");
    typeInto(byLabel<HTMLInputElement>("Target port"), "3001");
    press(buttonNamed("Test connection"));
    expect(document.querySelector(".field-error")).toBeNull();
    await waitForPage(() => expect(document.querySelector(".target-check")?.textContent?.trim()).toBe("Nothing answers on port 3001"));
    expect(fake.callsOf("test_target")[0]!.args).toEqual({ target: "http://127.0.0.1:3001" });
  });
});
