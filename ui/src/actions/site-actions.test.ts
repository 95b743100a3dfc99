import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LogLine, Site } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import type { FakeBridge } from "../test/fake-bridge";
import { endCacheTest, type RaisedToast, settle, startCacheTest } from "../test/cache";
import { makeSite } from "../test/sites";
import { restartSite, siteMutations } from "./site-actions";

let fake: FakeBridge;
let client: QueryClient;
let toasts: RaisedToast[];

beforeEach(() => {
  ({ fake, client, toasts } = startCacheTest());
  for (const cmd of ["site_start", "site_stop", "site_update", "site_remove", "sites"]) fake.hold(cmd);
});

afterEach(() => endCacheTest(client));

const refused = { code: "conflict", message: "It is busy", hint: "wait" };
const seed = (...sites: Site[]) => client.setQueryData(queryKeys.sites, sites);
const row = (id = "myapp") => client.getQueryData<Site[]>(queryKeys.sites)?.find((site) => site.id === id);
const shown = () => client.getQueryData<Site[]>(queryKeys.sites)?.map((site) => `${site.id}:${site.status}:${site.enabled}`);
const sent = () => fake.calls.filter((call) => call.cmd.startsWith("site")).map((call) => `${call.cmd} ${String(call.args.id)}`);
const stale = () => client.getQueryState(queryKeys.sites)?.isInvalidated;
const errors = () => toasts.filter((t) => t.tone === "error").map((t) => t.text);

describe("site actions", () => {
  it("start shows starting at once without the problem, and writes the answer", async () => {
    seed(makeSite({ status: "failed", enabled: false, problem: { code: "network", message: "down" } }));
    siteMutations(client, "myapp").start.mutate();
    expect(row()).toMatchObject({ status: "starting", enabled: true });
    expect(row()).not.toHaveProperty("problem");
    await settle(0);
    fake.take("site_start").resolve(makeSite({ status: "running", requests: 3 }));
    await settle(0);
    expect(row()).toMatchObject({ status: "running", requests: 3 });
    expect(errors()).toEqual([]);
  });

  it("on, off, on quickly: sent in order one at a time, each shown at once, only the last answer written", async () => {
    seed(makeSite({ status: "stopped", enabled: false }));
    const site = siteMutations(client, "myapp");
    site.start.mutate();
    expect(shown()).toEqual(["myapp:starting:true"]);
    site.stop.mutate();
    expect(shown()).toEqual(["myapp:stopped:false"]);
    site.start.mutate();
    expect(shown()).toEqual(["myapp:starting:true"]);
    await settle(0);
    expect(sent()).toEqual(["site_start myapp"]);
    fake.take("site_start").resolve(makeSite({ status: "running" }));
    await settle(0);
    expect(sent()).toEqual(["site_start myapp", "site_stop myapp"]);
    expect(shown()).toEqual(["myapp:starting:true"]);
    fake.take("site_stop").resolve(makeSite({ status: "stopped", enabled: false }));
    await settle(0);
    expect(shown()).toEqual(["myapp:starting:true"]);
    fake.take("site_start").resolve(makeSite({ status: "running", requests: 9 }));
    await settle(0);
    expect(sent()).toEqual(["site_start myapp", "site_stop myapp", "site_start myapp"]);
    expect(shown()).toEqual(["myapp:running:true"]);
    expect(stale()).toBe(false);
  });

  it("restart: starting at once; stop then start; a failed stop restores nothing and the start still runs", async () => {
    seed(makeSite());
    restartSite(siteMutations(client, "myapp"));
    expect(shown()).toEqual(["myapp:starting:true"]);
    await settle(0);
    fake.take("site_stop").reject(refused);
    await settle(0);
    expect(errors()).toEqual(["It is busy"]);
    expect(shown()).toEqual(["myapp:starting:true"]);
    expect(sent()).toEqual(["site_stop myapp", "site_start myapp"]);
    fake.take("site_start").resolve(makeSite({ status: "running", requests: 1 }));
    await settle(0);
    expect(row()).toMatchObject({ status: "running", requests: 1 });
  });

  it("a failure while another change of the site is pending touches nothing", async () => {
    seed(makeSite({ status: "stopped", enabled: false }));
    const site = siteMutations(client, "myapp");
    site.start.mutate();
    site.stop.mutate();
    await settle(0);
    fake.take("site_start").reject(refused);
    await settle(0);
    expect(shown()).toEqual(["myapp:stopped:false"]);
    expect(errors()).toEqual(["It is busy"]);
    expect(stale()).toBe(false);
  });

  it("a lone failure restores the site and marks the list stale", async () => {
    seed(makeSite({ id: "a" }), makeSite());
    siteMutations(client, "myapp").update.mutate({ target: "http://127.0.0.1:4000" });
    expect(row()).toMatchObject({ target: "http://127.0.0.1:4000", auto_start: false });
    await settle(0);
    const update = fake.take("site_update");
    expect(update.args).toEqual({ id: "myapp", update: { target: "http://127.0.0.1:4000" } });
    update.reject(refused);
    await settle(0);
    expect(row()?.target).toBe("http://127.0.0.1:3000");
    expect(stale()).toBe(true);
    expect(errors()).toEqual(["It is busy"]);
  });

  it("changes of two sites run side by side, answers taken in any order", async () => {
    seed(makeSite({ id: "a", status: "stopped", enabled: false }), makeSite({ id: "b", status: "stopped", enabled: false }));
    siteMutations(client, "a").start.mutate();
    siteMutations(client, "b").start.mutate();
    await settle(0);
    expect(sent()).toEqual(["site_start a", "site_start b"]);
    fake.held[1]!.resolve(makeSite({ id: "b", status: "running" }));
    await settle(0);
    expect(shown()).toEqual(["a:starting:true", "b:running:true"]);
    fake.held[0]!.reject(refused);
    await settle(0);
    expect(shown()).toEqual(["a:stopped:false", "b:running:true"]);
    expect(stale()).toBe(true);
  });

  it("a failing remove: the row goes at once and comes back at its place, with the error", async () => {
    seed(makeSite({ id: "a" }), makeSite(), makeSite({ id: "c" }));
    siteMutations(client, "myapp").remove.mutate();
    expect(shown()?.map((s) => s.split(":")[0])).toEqual(["a", "c"]);
    await settle(0);
    fake.take("site_remove").reject(refused);
    await settle(0);
    expect(shown()?.map((s) => s.split(":")[0])).toEqual(["a", "myapp", "c"]);
    expect(errors()).toEqual(["It is busy"]);
    expect(stale()).toBe(true);
  });

  it("a remove: says so by the site's name and drops its lines", async () => {
    seed(makeSite({ address: "myapp.local" }));
    client.setQueryData<LogLine[]>(queryKeys.logs("myapp"), []);
    siteMutations(client, "myapp").remove.mutate();
    await settle(0);
    fake.take("site_remove").resolve(null);
    await settle(0);
    expect(shown()).toEqual([]);
    expect(toasts).toEqual([{ text: "Deleted myapp.local" }]);
    expect(client.getQueryState(queryKeys.logs("myapp"))).toBeUndefined();
  });

  it("a remove of a site no longer listed shows no toast", async () => {
    seed(makeSite({ id: "a" }));
    siteMutations(client, "myapp").remove.mutate();
    await settle(0);
    fake.take("site_remove").resolve(null);
    await settle(0);
    expect(toasts).toEqual([]);
  });
});
