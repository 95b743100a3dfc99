// Dialogs opened above the site's detail: each dims what lies below with its own backdrop, and the
// detail's target editor leaves the submit shortcut to them while they stand above it.

import type { QueryClient } from "@tanstack/react-query";
import { act } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { queryKeys } from "../cache/keys";
import { dropClient, makeClient } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, byLabel, press, pressEscape, renderWithCache, waitForPage, type Rendered } from "../test/render";
import { makeSite } from "../test/sites";
import { SiteDetailDialog } from "./SiteDetailDialog";

let fake: FakeBridge;
let client: QueryClient;
let shown: Rendered | undefined;

beforeEach(() => {
  fake = installFakeBridge()
    .answer("plugin:log|log", null)
    .answer("logs", [])
    .answer("logs_unfollow", null)
    .hold("logs_follow")
    .hold("site_update");
  client = makeClient();
  client.setQueryData(queryKeys.connection, { state: "connected", error: null });
  client.setQueryData(queryKeys.sites, [makeSite()]);
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
});

const editor = () => document.querySelector('[aria-label="Edit target server"]');
const backdrops = () => document.querySelectorAll(".dialog-backdrop").length;
const pressSubmitHotkey = () =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { code: "Enter", ctrlKey: true }));
  });

it.each<[string, () => void]>([
  ["the QR code", () => press(byLabel("Show QR code"))],
  ["the delete confirmation", () => press(buttonNamed("Delete"))],
])("%s above the editing detail has its own backdrop and takes mod+Enter from the editor", async (_name, open) => {
  shown = renderWithCache(client, <SiteDetailDialog id="myapp" edit onOpenChange={() => {}} />);
  await waitForPage(() => expect(editor()).not.toBeNull());
  expect(backdrops()).toBe(1);

  open();
  await waitForPage(() => expect(backdrops()).toBe(2));
  pressSubmitHotkey();
  // A submit leaves editing at once, within the key press.
  expect(editor()).not.toBeNull();
  expect(fake.callsOf("site_update")).toEqual([]);

  // Once it has gone the shortcut is the editor's again.
  pressEscape();
  await waitForPage(() => expect(backdrops()).toBe(1));
  pressSubmitHotkey();
  expect(editor()).toBeNull();
  await waitForPage(() => expect(fake.callsOf("site_update")).toHaveLength(1));
});
