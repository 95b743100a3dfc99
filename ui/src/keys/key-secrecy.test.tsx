// A key text must reach only the requests that carry it: never another call,
// a toast, the log, local storage, the page's caches or the page after closing.

import { act } from "react";
import { afterEach, expect, it, vi } from "vitest";
import type { TokenCheck } from "../bindings/generated";
import { dropClient, makeClient, recordToasts } from "../test/cache";
import { installFakeBridge } from "../test/fake-bridge";
import { byLabel, renderWithCache, typeInto, waitForPage } from "../test/render";
import { AddKeyDialog } from "./AddKeyDialog";

const MARKER = "demo-MARKER-7f3c9a";
const CARRIERS = new Set(["key_verify", "key_add", "key_replace"]);

const check: TokenCheck = {
  account_id: "a",
  account_name: "Studio",
  zones: [{ id: "z", name: "studio.dev", account: "Studio", account_id: "a" }],
  present: [],
  missing: [],
  accounts: [],
};

afterEach(() => vi.restoreAllMocks());

it.each([
  ["saved", () => check, () => ({ name: "Key 1", added_at: "2026-01-01T00:00:00Z", accounts: [], health: "connected", missing: [] })],
  ["refused", () => check, () => { throw { code: "token_revoked", message: "Cloudflare refused the key" }; }],
  ["not verified", () => { throw { code: "token_revoked", message: "Cloudflare does not accept this key" }; }, () => null],
])("a key that is %s leaves no trace outside its own requests", async (_case, verify, add) => {
  const fake = installFakeBridge().answer("plugin:log|log", null).answer("keys", []).answer("domains", []);
  fake.handle("key_verify", verify).handle("key_add", add);
  const client = makeClient();
  const toasts = recordToasts();
  const setItem = vi.spyOn(Storage.prototype, "setItem");
  const logged = vi.spyOn(console, "error");
  const warned = vi.spyOn(console, "warn");
  const onOpenChange = vi.fn();
  const shown = renderWithCache(client, <AddKeyDialog onOpenChange={onOpenChange} />);
  typeInto(byLabel<HTMLInputElement>("API key"), MARKER);
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { code: "Enter", ctrlKey: true, bubbles: true }));
  });
  await waitForPage(() => expect(fake.callsOf("key_verify")).toHaveLength(1));
  await waitForPage(() => expect(client.isMutating()).toBe(0));
  await act(async () => {});
  const field = byLabel<HTMLInputElement>("API key");
  expect(field.type).toBe("password");
  expect(field.autocomplete).toBe("off");
  expect(field.getAttribute("spellcheck")).toBe("false");
  shown.unmount();

  // The requests carrying the key are the one place it goes.
  const others = fake.calls.filter((call) => !CARRIERS.has(call.cmd));
  expect(others.length).toBeGreaterThan(0);
  expect(JSON.stringify(others)).not.toContain(MARKER);
  expect(JSON.stringify(toasts)).not.toContain(MARKER);
  expect(JSON.stringify(setItem.mock.calls)).not.toContain(MARKER);
  expect(JSON.stringify([logged.mock.calls, warned.mock.calls])).not.toContain(MARKER);
  expect(JSON.stringify(client.getQueryCache().getAll().map((query) => [query.queryKey, query.state]))).not.toContain(MARKER);
  const mutations = client.getMutationCache().getAll();
  expect(JSON.stringify(mutations.map((mutation) => [mutation.options.mutationKey, mutation.state]))).not.toContain(MARKER);
  expect(document.body.innerHTML).not.toContain(MARKER);
  expect(window.location.href).not.toContain(MARKER);
  for (const call of fake.calls.filter((entry) => CARRIERS.has(entry.cmd))) {
    expect(JSON.stringify(call.args)).toContain(MARKER);
  }
  dropClient(client);
});
