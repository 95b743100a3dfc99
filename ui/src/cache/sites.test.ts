import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Site } from "../bindings/generated";
import type { FakeBridge } from "../test/fake-bridge";
import { endCacheTest, settle, startCacheTest, use } from "../test/cache";
import { makeSite } from "../test/sites";
import { queryKeys, sitesQuery } from "./keys";
import { dropSite, patchSiteOptimistically, putSite, replaceSite, restoreSite, settleSites, upsertSite } from "./sites";

let fake: FakeBridge;
let client: QueryClient;

beforeEach(() => {
  ({ fake, client } = startCacheTest());
});

afterEach(() => endCacheTest(client));

const site = (id: string, change: Partial<Site> = {}) => makeSite({ id, ...change });
const list = () => client.getQueryData<Site[]>(queryKeys.sites);
const ids = () => list()?.map((entry) => (entry.status === "running" ? entry.id : `${entry.id}:${entry.status}`));
const seed = (...entries: Site[]) => client.setQueryData(queryKeys.sites, entries);

describe("upsertSite", () => {
  it.each([
    ["replaces in place", [site("a"), site("b")], site("a", { status: "failed" }), ["a:failed", "b"]],
    ["appends a new one", [site("a")], site("b"), ["a", "b"]],
    ["appends to an empty list", [], site("a"), ["a"]],
  ])("%s", (_case, before, entry, expected) => {
    seed(...upsertSite(before, entry));
    expect(ids()).toEqual(expected);
  });
});

// [case, seeded list (undefined: never loaded), the function, the list afterwards]
const CHANGES: [string, Site[] | undefined, () => void, string[] | undefined][] = [
  ["putSite replaces", [site("a"), site("b")], () => putSite(client, site("b", { status: "stopped" })), ["a", "b:stopped"]],
  ["putSite appends", [site("a")], () => putSite(client, site("b")), ["a", "b"]],
  ["putSite into no list makes one", undefined, () => putSite(client, site("a")), ["a"]],
  ["replaceSite swaps the provisional entry in place", [site("tmp"), site("b")], () => replaceSite(client, "tmp", site("new")), ["new", "b"]],
  ["replaceSite after the event delivered the site leaves one entry", [site("a"), site("tmp"), site("new", { status: "starting" })],
    () => replaceSite(client, "tmp", site("new")), ["a", "new"]],
  ["replaceSite without the provisional entry appends", [site("a")], () => replaceSite(client, "tmp", site("new")), ["a", "new"]],
  ["replaceSite into no list makes one", undefined, () => replaceSite(client, "tmp", site("new")), ["new"]],
  ["dropSite removes", [site("a"), site("b")], () => dropSite(client, "a"), ["b"]],
  ["dropSite of no list writes nothing", undefined, () => dropSite(client, "a"), undefined],
  ["restoreSite puts back in place", [site("a", { status: "stopped" }), site("b")],
    () => restoreSite(client, { site: site("a"), index: 0 }), ["a", "b"]],
  ["restoreSite inserts at the former position", [site("a"), site("c")],
    () => restoreSite(client, { site: site("b"), index: 1 }), ["a", "b", "c"]],
  ["restoreSite with a negative position inserts first", [site("a")],
    () => restoreSite(client, { site: site("b"), index: -1 }), ["b", "a"]],
  ["restoreSite into no list makes one", undefined, () => restoreSite(client, { site: site("a"), index: 3 }), ["a"]],
  ["restoreSite without a site writes nothing", [site("a")], () => restoreSite(client, { index: -1 }), ["a"]],
];

describe("site-list functions", () => {
  it.each(CHANGES)("%s", (_case, before, change, after) => {
    if (before) seed(...before);
    change();
    expect(ids()).toEqual(after);
  });
});

describe("patchSiteOptimistically", () => {
  it.each<[string, Site[] | undefined, string, (s: Site) => Site | undefined, string[] | undefined, { id?: string; index: number }]>([
    ["changes in place", [site("a"), site("b")], "b", (s) => ({ ...s, status: "stopped" }), ["a", "b:stopped"], { id: "b", index: 1 }],
    ["removes when the change answers nothing", [site("a"), site("b")], "a", () => undefined, ["b"], { id: "a", index: 0 }],
    ["leaves a list without the site", [site("a")], "x", () => undefined, ["a"], { index: -1 }],
    ["writes nothing without a list", undefined, "a", () => undefined, undefined, { index: -1 }],
  ])("%s", (_case, before, id, change, after, context) => {
    if (before) seed(...before);
    const saved = patchSiteOptimistically(client, id, change);
    expect(ids()).toEqual(after);
    expect({ id: saved.site?.id, index: saved.index }).toEqual(context);
  });

  it("cancels a fetch in flight, whose late answer is dropped", async () => {
    fake.answer("sites", [site("a")]);
    const stop = use(client, sitesQuery());
    await settle(0);
    fake.hold("sites");
    void client.invalidateQueries({ queryKey: queryKeys.sites });
    await settle(0);
    patchSiteOptimistically(client, "a", (s) => ({ ...s, status: "stopped" }));
    fake.take("sites").resolve([site("a")]);
    await settle(0);
    expect(ids()).toEqual(["a:stopped"]);
    stop();
  });
});

describe("settleSites", () => {
  it("fetches the list only when the change asking is the last one pending", async () => {
    seed(site("a"));
    const pending = (count: number) => {
      for (let i = 0; i < count; i++)
        void client.getMutationCache().build(client, { mutationKey: ["site", `s${i}`], mutationFn: () => new Promise(() => {}) }).execute(undefined);
    };
    pending(2);
    await settle(0);
    settleSites(client);
    expect(client.getQueryState(queryKeys.sites)?.isInvalidated).toBe(false);
    client.getMutationCache().clear();
    pending(1);
    await settle(0);
    settleSites(client);
    expect(client.getQueryState(queryKeys.sites)?.isInvalidated).toBe(true);
  });
});
