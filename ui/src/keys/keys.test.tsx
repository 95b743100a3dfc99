import { act } from "react";
import type { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiKey, CloudflareAccount, TokenCheck } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { dropClient, makeClient, recordToasts, type RaisedToast } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, byLabel, press, renderWithCache, typeInto, waitForPage, type Rendered } from "../test/render";
import { AddKeyDialog } from "./AddKeyDialog";
import { ApiKeysDialog } from "./ApiKeysDialog";
import { defaultKeyName, keyAccounts, newDomainGroups, tokenPageUrl } from "./key-actions";

const account = (id: string, change: Partial<CloudflareAccount> = {}): CloudflareAccount => ({
  id,
  name: `Account ${id}`,
  zone_count: 2,
  tunnel_count: 1,
  missing: [],
  ...change,
});

const key = (name: string, accounts: CloudflareAccount[] = [account("a")], change: Partial<ApiKey> = {}): ApiKey => ({
  name,
  added_at: "2026-03-04T10:00:00Z",
  accounts,
  health: "connected",
  missing: [],
  ...change,
});

const tokenCheck = (change: Partial<TokenCheck> = {}): TokenCheck => ({
  account_id: "acc-1",
  account_name: "Studio",
  zones: [
    { id: "z1", name: "studio.dev", account: "Studio", account_id: "acc-1" },
    { id: "z2", name: "studio.app", account: "Studio", account_id: "acc-1" },
  ],
  present: ["tunnel_edit", "dns_edit", "zone_read", "account_settings_read"],
  missing: [],
  accounts: [],
  ...change,
});

describe("key rules", () => {
  it.each([
    [[], "Key 1"],
    [["Key 1", "Key 3"], "Key 2"],
    [["key 1"], "Key 1"],
  ])("with keys %j the default name is %s", (names, expected) => {
    expect(defaultKeyName(names.map((name) => key(name)))).toBe(expected);
  });

  it("the token page takes its four parameters in their fixed order", () => {
    const url = new URL(tokenPageUrl("Work laptop"));
    expect(url.protocol).toBe("https:");
    expect(url.pathname).toBe("/profile/api-tokens");
    expect([...url.searchParams.keys()]).toEqual(["permissionGroupKeys", "accountId", "zoneId", "name"]);
    expect(url.searchParams.get("permissionGroupKeys")).toBe(
      '[{"key":"argotunnel","type":"edit"},{"key":"dns","type":"edit"},{"key":"zone","type":"read"},{"key":"account_settings","type":"read"}]',
    );
    expect(url.searchParams.get("accountId")).toBe("*");
    expect(url.searchParams.get("zoneId")).toBe("all");
    expect(url.searchParams.get("name")).toBe("Work laptop");
  });

  it("an account opened by several keys shows under the first only", () => {
    const shared = account("A");
    const cards = keyAccounts([key("one", [shared]), key("two", [shared, account("B")]), key("three", [shared])]);
    expect(cards.map((card) => [card.shown.map((a) => a.id), card.elsewhere])).toEqual([
      [["A"], 0],
      [["B"], 1],
      [[], 1],
    ]);
  });

  it("a new key's zones become one group per account not listed yet", () => {
    const check = tokenCheck({
      zones: [
        { id: "z1", name: "a.dev", account: "", account_id: "x" },
        { id: "z2", name: "b.dev", account: "Known", account_id: "known" },
        { id: "z3", name: "c.dev", account: "", account_id: "x" },
      ],
    });
    const groups = newDomainGroups([{ account: { id: "known", name: "Known" }, key: "old", zones: [] }], "Key 2", check);
    expect(groups).toEqual([
      { account: { id: "x", name: "Studio" }, key: "Key 2", zones: [check.zones[0], check.zones[2]] },
    ]);
  });
});

let fake: FakeBridge;
let client: QueryClient;
let shown: Rendered | undefined;
let toasts: RaisedToast[];

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:log|log", null).answer("domains", []);
  client = makeClient();
  toasts = recordToasts();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
  vi.restoreAllMocks();
});

const cardNames = () => [...document.querySelectorAll(".key-card-name")].map((el) => el.textContent);
const accountRows = (name: string) =>
  [...document.querySelectorAll(`[aria-label="Accounts ${name} opens"] li`)].map((li) => li.textContent);

describe("ApiKeysDialog", () => {
  it("shows each key's accounts, three at first, with its health line", async () => {
    const many = ["a", "b", "c", "d"].map((id) => account(id, id === "d" ? { zone_count: 0, tunnel_count: 0 } : {}));
    fake.answer("keys", [
      key("Work", many),
      key("Old", [account("a"), account("z", { zone_count: 1, tunnel_count: 3 })], {
        health: "token_revoked",
        missing: ["dns_edit"],
      }),
      key("Narrow", [account("n")], { health: "needs_scope", missing: ["dns_edit", "zone_read"] }),
    ]);
    shown = renderWithCache(client, <ApiKeysDialog onClose={() => {}} />);
    await waitForPage(() => expect(cardNames()).toEqual(["Work", "Old", "Narrow"]));
    expect(accountRows("Work")).toHaveLength(3);
    const toggle = buttonNamed("Show 1 more account");
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    press(toggle);
    expect(accountRows("Work")[3]).toBe("AAccount dno domains · no tunnels");
    expect(buttonNamed("Show fewer accounts").getAttribute("aria-expanded")).toBe("true");
    const cards = [...document.querySelectorAll(".key-card")];
    expect(cards[1]!.textContent).toContain(
      "Cloudflare no longer accepts this key. Replace it to keep custom domains working.",
    );
    expect(cards[1]!.textContent).not.toContain("Missing permission");
    expect(cards[1]!.textContent).toContain("Also opens 1 account listed under another key.");
    expect(accountRows("Old")).toEqual(["AAccount z1 domain · 3 tunnels"]);
    expect(cards[1]!.querySelector(".key-card-meta")!.textContent).toMatch(/^Opens 2 accounts · added .+ · in your keychain$/);
    expect(cards[2]!.textContent).toContain("Missing permission: DNS Edit, Zone Read");
    expect(document.body.textContent).toContain("+ Add another key");
  });

  it("says so when there are no keys", async () => {
    fake.answer("keys", []);
    shown = renderWithCache(client, <ApiKeysDialog onClose={() => {}} />);
    await waitForPage(() => expect(document.body.textContent).toContain("No API keys yet. Add one to put apps on your own domains."));
    expect(buttonNamed("Add API key")).toBeTruthy();
  });

  it.each([
    ["Work", undefined, 0],
    ["  Home ", "Another key already has this name", 0],
    ["x".repeat(65), "Up to 64 characters", 0],
    ["   ", "Give the key a name", 0],
    [" Laptop ", undefined, 1],
  ])("renaming Work to %j shows %s and sends %i requests", async (text, message, sent) => {
    fake.answer("keys", [key("Work"), key("Home", [account("h")])]).hold("key_rename");
    shown = renderWithCache(client, <ApiKeysDialog onClose={() => {}} />);
    await waitForPage(() => expect(cardNames()).toHaveLength(2));
    press(byLabel("Rename Work"));
    const field = byLabel<HTMLInputElement>("Key name");
    expect(document.activeElement).toBe(field);
    typeInto(field, text);
    press(buttonNamed("Save"));
    await waitForPage(() => {});
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(message);
    expect(fake.callsOf("key_rename")).toHaveLength(sent);
    if (sent) {
      expect(fake.callsOf("key_rename")[0]!.args).toEqual({ request: { from: "Work", to: "Laptop" } });
      await waitForPage(() => expect(cardNames()).toEqual(["Laptop", "Home"]));
    }
  });

  it("Escape in the rename field ends the rename and leaves the dialog open", async () => {
    fake.answer("keys", [key("Work")]);
    const onClose = vi.fn();
    shown = renderWithCache(client, <ApiKeysDialog onClose={onClose} />);
    await waitForPage(() => expect(cardNames()).toEqual(["Work"]));
    press(byLabel("Rename Work"));
    act(() => {
      byLabel("Key name").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    await waitForPage(() => expect(document.querySelector('[aria-label="Key name"]')).toBeNull());
    expect(cardNames()).toEqual(["Work"]);
    expect(onClose).not.toHaveBeenCalled();
    expect(fake.callsOf("key_rename")).toHaveLength(0);
  });

  it("a refused rename puts the name back; a rename error is re-checked on every change", async () => {
    fake.answer("keys", [key("Work"), key("Home", [account("h")])]).fail("key_rename", { code: "conflict", message: "Busy" });
    shown = renderWithCache(client, <ApiKeysDialog onClose={() => {}} />);
    await waitForPage(() => expect(cardNames()).toHaveLength(2));
    press(byLabel("Rename Work"));
    typeInto(byLabel<HTMLInputElement>("Key name"), "Home");
    press(buttonNamed("Save"));
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("Another key already has this name");
    typeInto(byLabel<HTMLInputElement>("Key name"), "Homes");
    expect(document.querySelector('[role="alert"]')).toBeNull();
    press(buttonNamed("Save"));
    await waitForPage(() => expect(toasts).toContainEqual({ text: "Busy", tone: "error" }));
    await waitForPage(() => expect(cardNames()).toEqual(["Work", "Home"]));
  });

  it("removes a key after the confirmation, and puts it back when the daemon refuses", async () => {
    fake.answer("keys", [key("Work"), key("Home", [account("h")])]).hold("key_remove");
    shown = renderWithCache(client, <ApiKeysDialog onClose={() => {}} />);
    await waitForPage(() => expect(cardNames()).toHaveLength(2));
    press(byLabel("Remove Work"));
    expect(document.querySelector('[role="alertdialog"]')?.textContent).toContain("Remove Work?");
    press(document.querySelector(".confirm-danger")!);
    await waitForPage(() => expect(cardNames()).toEqual(["Home"]));
    expect(fake.callsOf("key_remove")[0]!.args).toEqual({ name: "Work" });
    await act(async () => fake.take("key_remove").reject({ code: "internal", message: "Keychain locked" }));
    await waitForPage(() => expect(cardNames()).toEqual(["Work", "Home"]));
    expect(toasts).toContainEqual({ text: "Keychain locked", tone: "error" });
  });
});

describe("AddKeyDialog", () => {
  const token = () => byLabel<HTMLInputElement>("API key");
  const paste = (text: string) => {
    typeInto(token(), text);
    act(() => {
      const event = new Event("paste", { bubbles: true }) as Event & { clipboardData: unknown };
      event.clipboardData = { getData: () => text };
      token().dispatchEvent(event);
    });
  };
  const blur = () =>
    act(() => {
      token().focus();
      token().blur();
    });
  const line = () =>
    [...document.querySelectorAll(".key-verify-line")].map((el) => el.textContent?.trim()).join(" / ");
  const submitButton = () => document.querySelector<HTMLButtonElement>('.add-key-form button[type="submit"]')!;

  it("names a new key after the existing ones, and follows the list until edited", async () => {
    fake.hold("keys");
    shown = renderWithCache(client, <AddKeyDialog onOpenChange={() => {}} />);
    const name = () => document.querySelector<HTMLInputElement>(".add-key-name-input")!;
    expect(name().value).toBe("Key 1");
    await act(async () => fake.take("keys").resolve([key("Key 1"), key("Key 3")]));
    await waitForPage(() => expect(name().value).toBe("Key 2"));
  });

  it("a paste and the blur after it verify once; after a failure the blur verifies again", async () => {
    fake.answer("keys", []).fail("key_verify", { code: "token_revoked", message: "Cloudflare does not accept this key" });
    shown = renderWithCache(client, <AddKeyDialog onOpenChange={() => {}} />);
    paste("demo-one");
    blur();
    await waitForPage(() => expect(line()).toContain("Cloudflare does not accept this key"));
    expect(fake.callsOf("key_verify")).toEqual([{ cmd: "key_verify", args: { token: "demo-one" } }]);
    expect(submitButton().disabled).toBe(true);
    fake.answer("key_verify", tokenCheck());
    blur();
    await waitForPage(() => expect(line()).toBe("Opens 1 account: Studio (2 domains)"));
    expect(fake.callsOf("key_verify")).toHaveLength(2);
    expect(submitButton().disabled).toBe(false);
    blur();
    expect(fake.callsOf("key_verify")).toHaveLength(2);
  });

  it("shows only the latest verification when answers arrive out of order", async () => {
    fake.answer("keys", []).hold("key_verify");
    shown = renderWithCache(client, <AddKeyDialog onOpenChange={() => {}} />);
    paste("demo-old");
    paste("demo-new");
    expect(line()).toBe("Checking the key…");
    expect(submitButton().textContent).toBe("Checking…");
    const older = fake.take("key_verify");
    const newer = fake.take("key_verify");
    await act(async () =>
      newer.resolve(tokenCheck({ accounts: [account("a", { name: "New", zone_count: 1 })], missing: ["zone_read"] })),
    );
    await act(async () => older.resolve(tokenCheck({ account_name: "Old" })));
    await waitForPage(() => expect(line()).toBe("Opens 1 account: New (1 domain) / Missing permission: Zone Read"));
    expect(submitButton().disabled).toBe(false);
    typeInto(token(), "demo-newer");
    expect(submitButton().disabled).toBe(true);
  });

  it("mod+Enter with an unverified key verifies it, then saves and closes", async () => {
    fake.answer("keys", [key("Key 1", [account("acc-1", { name: "Studio" })])]).hold("key_verify").hold("key_add");
    client.setQueryData(queryKeys.domains, []);
    const onOpenChange = vi.fn();
    shown = renderWithCache(client, <AddKeyDialog onOpenChange={onOpenChange} />);
    await waitForPage(() => expect(document.querySelector<HTMLInputElement>(".add-key-name-input")!.value).toBe("Key 2"));
    typeInto(token(), "  demo-typed ");
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { code: "Enter", ctrlKey: true, bubbles: true }));
    });
    await waitForPage(() => expect(fake.callsOf("key_verify")).toHaveLength(1));
    expect(fake.callsOf("key_verify")[0]!.args).toEqual({ token: "demo-typed" });
    expect(onOpenChange).not.toHaveBeenCalled();
    await act(async () => fake.take("key_verify").resolve(tokenCheck()));
    await waitForPage(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(fake.callsOf("key_add")[0]!.args).toEqual({ request: { name: "Key 2", token: "demo-typed" } });
    const keys = client.getQueryData<ApiKey[]>(queryKeys.keys)!;
    expect(keys.map((entry) => [entry.name, entry.health, entry.accounts.map((a) => a.name)])).toEqual([
      ["Key 1", "connected", ["Studio"]],
      ["Key 2", "connected", ["Studio"]],
    ]);
    expect(client.getQueryData(queryKeys.domains)).toEqual([
      { account: { id: "acc-1", name: "Studio" }, key: "Key 2", zones: tokenCheck().zones },
    ]);
    await act(async () => fake.take("key_add").resolve(key("Key 2")));
    await waitForPage(() => expect(toasts).toContainEqual({ text: "Added Key 2", tone: "success" }));
  });

  it("replacing keeps the name and sends key_replace; a refusal puts both lists back", async () => {
    const before = [key("Work", [account("acc-1")], { health: "token_revoked" })];
    fake.answer("keys", before).answer("key_verify", tokenCheck()).fail("key_replace", { code: "network", message: "Offline" });
    client.setQueryData(queryKeys.keys, before);
    shown = renderWithCache(client, <AddKeyDialog replacing="Work" onOpenChange={() => {}} />);
    expect(document.querySelector(".dialog-title")?.textContent).toBe("Replace Work");
    expect(document.body.textContent).toContain("Name: Work");
    paste("demo-fresh");
    await waitForPage(() => expect(submitButton().disabled).toBe(false));
    expect(submitButton().textContent).toBe("Replace key");
    press(submitButton());
    await waitForPage(() => expect(toasts).toContainEqual({ text: "Offline", tone: "error" }));
    expect(fake.callsOf("key_replace")[0]!.args).toEqual({ request: { name: "Work", token: "demo-fresh" } });
    await waitForPage(() => expect(client.getQueryData<ApiKey[]>(queryKeys.keys)?.[0]?.health).toBe("token_revoked"));
  });

  it("checks the name and key on submit, then on every change, and not before", async () => {
    fake.answer("keys", []);
    shown = renderWithCache(client, <AddKeyDialog onOpenChange={() => {}} />);
    const name = () => document.querySelector<HTMLInputElement>(".add-key-name-input")!;
    const messages = () => [...document.querySelectorAll(".add-key-form .field-error")].map((el) => el.textContent);
    await waitForPage(() => expect(name().value).toBe("Key 1"));
    typeInto(name(), "  ");
    expect(messages()).toEqual([]);
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { code: "Enter", ctrlKey: true, bubbles: true }));
    });
    expect(messages()).toEqual(["Paste the key from Cloudflare", "Give the key a name"]);
    typeInto(name(), "Laptop");
    expect(messages()).toEqual(["Paste the key from Cloudflare"]);
    typeInto(token(), "demo-key");
    expect(messages()).toEqual([]);
    typeInto(name(), "");
    expect(messages()).toEqual(["Give the key a name"]);
    expect(fake.callsOf("key_verify")).toHaveLength(0);
  });

  it("submitting without a key asks for one and sends nothing", async () => {
    fake.answer("keys", []);
    shown = renderWithCache(client, <AddKeyDialog onOpenChange={() => {}} />);
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { code: "Enter", ctrlKey: true, bubbles: true }));
    });
    await waitForPage(() => expect(document.body.textContent).toContain("Paste the key from Cloudflare"));
    expect(fake.callsOf("key_verify")).toHaveLength(0);
  });
});
