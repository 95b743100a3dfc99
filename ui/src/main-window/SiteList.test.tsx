import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { dropClient, makeClient } from "../test/cache";
import { installFakeBridge } from "../test/fake-bridge";
import { byLabel, openMenu, pressEscape, renderWithCache, waitForPage, type Rendered } from "../test/render";
import { makeSite } from "../test/sites";
import { LIST_REFRESH_MS, SITES_SHOWN_MARK, SiteList } from "./SiteList";

const client = makeClient();
let shown: Rendered | undefined;

beforeEach(() => {
  installFakeBridge().answer("plugin:log|log", null);
  performance.clearMarks();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
});

const marks = () => performance.getEntriesByName(SITES_SHOWN_MARK, "mark").length;

it("marks the page's timeline once, when the list first shows rows", () => {
  shown = renderWithCache(client, <SiteList sites={[]} />);
  expect(marks()).toBe(0);

  shown.rerender(<SiteList sites={[makeSite({ id: "myapp" })]} />);
  expect(marks()).toBe(1);

  shown.rerender(<SiteList sites={[]} />);
  shown.rerender(<SiteList sites={[makeSite({ id: "myapp" }), makeSite({ id: "blog", urls: ["http://blog.local"] })]} />);
  expect(marks()).toBe(1);
});

it("a row carries the open-menu mark exactly while its menu is open", async () => {
  shown = renderWithCache(client, <SiteList sites={[makeSite({ id: "myapp" }), makeSite({ id: "blog" })]} />);
  const marked = () => [...document.querySelectorAll("[data-popup-within]")].map((row) => row.getAttribute("data-site"));
  expect(marked()).toEqual([]);
  await openMenu(byLabel("More for blog"));
  expect(marked()).toEqual(["blog"]);
  pressEscape();
  await waitForPage(() => expect(marked()).toEqual([]));
}, 20_000);

it("moves a row's start time on once a minute", () => {
  vi.useFakeTimers({ now: Date.parse("2026-03-02T10:00:30Z") });
  try {
    const site = makeSite({ id: "q", kind: "quick", address: "q.trycloudflare.com", started_at: "2026-03-02T09:55:30Z" });
    shown = renderWithCache(client, <SiteList sites={[site]} />);
    const status = () => document.querySelector('[data-site="q"] .site-row-status')?.textContent;
    expect(status()).toBe("Public · started 5 minutes ago");
    act(() => vi.advanceTimersByTime(LIST_REFRESH_MS - 1));
    expect(status()).toBe("Public · started 5 minutes ago");
    act(() => vi.advanceTimersByTime(1));
    expect(status()).toBe("Public · started 6 minutes ago");
    act(() => vi.advanceTimersByTime(LIST_REFRESH_MS));
    expect(status()).toBe("Public · started 7 minutes ago");
  } finally {
    vi.useRealTimers();
  }
});
