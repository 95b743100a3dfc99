import { describe, expect, it } from "vitest";
import type { Site, SiteStatus } from "../bindings/generated";
import { makeSite } from "../test/sites";
import {
  deleteWarning,
  groupSites,
  kindLabel,
  problemText,
  siteName,
  siteTone,
  siteUrl,
  statusLabel,
  statusLine,
  withoutHttp,
  withoutScheme,
} from "./site";

describe("status and kind wording", () => {
  it.each<[SiteStatus, string, string]>([
    ["running", "live", "Running"],
    ["starting", "starting", "Starting"],
    ["stopped", "off", "Stopped"],
    ["app_not_running", "warn", "App not running"],
    ["failed", "warn", "Not working"],
    ["rate_limited", "warn", "Waiting to retry"],
  ])("%s: tone %s, label %s", (status, tone, label) => {
    expect(siteTone(makeSite({ status }))).toBe(tone);
    expect(statusLabel(status)).toBe(label);
  });

  it.each([
    ["local", "Local domain"],
    ["quick", "Quick tunnel"],
    ["domain", "Custom domain"],
  ] as const)("kind %s reads %s", (kind, label) => {
    expect(kindLabel(kind)).toBe(label);
  });
});

describe("siteName, siteUrl and URL trimming", () => {
  it.each<[string, Partial<Site>, string]>([
    ["an address", { kind: "quick", address: "abc.trycloudflare.com" }, "abc.trycloudflare.com"],
    ["a quick site without address", { kind: "quick" }, "Waiting for an address…"],
    ["a local site without address", { kind: "local", id: "shop" }, "shop"],
    ["a custom domain without address", { kind: "domain", id: "api" }, "api"],
  ])("names %s", (_case, change, name) => {
    expect(siteName(makeSite(change))).toBe(name);
  });

  it("the link is the first URL, or nothing", () => {
    expect(siteUrl(makeSite({ urls: ["https://a.local", "http://a.local"] }))).toBe("https://a.local");
    expect(siteUrl(makeSite({ urls: [] }))).toBeUndefined();
  });

  it.each([
    ["https://a.example.com/", "a.example.com", "https://a.example.com"],
    ["http://a.local//", "a.local/", "a.local/"],
    ["ftp://host/", "host", "ftp://host"],
    ["HTTP://Upper/", "HTTP://Upper", "HTTP://Upper"],
  ])("%s without scheme is %s, without http is %s", (url, noScheme, noHttp) => {
    expect(withoutScheme(url)).toBe(noScheme);
    expect(withoutHttp(url)).toBe(noHttp);
  });
});

describe("problemText", () => {
  it.each<[string, Partial<Site>, string]>([
    [
      "the problem's message, whatever the status",
      { status: "running", problem: { code: "network", message: "Lost the connection" } },
      "Lost the connection",
    ],
    [
      "app not running with the target's port",
      { status: "app_not_running", target: "http://127.0.0.1:5173" },
      "Nothing is running on port 5173. Start your app, then it reconnects.",
    ],
    [
      "app not running, http target without port",
      { status: "app_not_running", target: "http://localhost" },
      "Nothing is running on port 80. Start your app, then it reconnects.",
    ],
    [
      "app not running, https target without port",
      { status: "app_not_running", target: "https://localhost/" },
      "Nothing is running on port 443. Start your app, then it reconnects.",
    ],
    ["rate limited", { status: "rate_limited" }, "Cloudflare is busy. It tries again on its own."],
    ["failed", { status: "failed" }, "It stopped unexpectedly."],
  ])("%s", (_case, change, text) => {
    expect(problemText(makeSite(change))).toBe(text);
  });
});

describe("statusLine", () => {
  const now = Date.parse("2025-06-01T12:00:00Z");
  it.each<[string, Partial<Site>, string]>([
    ["warn shows the problem", { status: "failed", problem: { code: "cloudflared", message: "Tunnel died" } }, "Tunnel died"],
    ["starting", { status: "starting" }, "Starting…"],
    ["stopped", { status: "stopped" }, "Stopped"],
    ["a local site over http", { urls: ["http://a.local"] }, "http · open from any device on this network"],
    [
      "a local site with any https URL",
      { urls: ["http://a.local", "https://a.local"] },
      "https and http · open from any device on this network",
    ],
    ["a quick site without start time", { kind: "quick" }, "Public"],
    [
      "a custom domain with start time",
      { kind: "domain", started_at: "2025-06-01T10:00:00Z" },
      "Public · started 2 hours ago",
    ],
  ])("%s", (_case, change, line) => {
    expect(statusLine(makeSite(change), now)).toBe(line);
  });
});

describe("deleteWarning", () => {
  it.each<[Partial<Site>, string]>([
    [{ kind: "quick", address: "x.trycloudflare.com" }, "The link stops working right away."],
    [{ kind: "local", address: "shop.local" }, "shop.local stops working right away. You can create it again later."],
    [{ kind: "domain", id: "api" }, "api stops working right away. You can create it again later."],
  ])("%o", (change, text) => {
    expect(deleteWarning(makeSite(change))).toBe(text);
  });
});

describe("groupSites", () => {
  const local = makeSite({ id: "l1", kind: "local" });
  const quick = makeSite({ id: "q1", kind: "quick" });
  const zeta = makeSite({ id: "d1", kind: "domain", account: { id: "z", name: "Zeta" } });
  const alpha = makeSite({ id: "d2", kind: "domain", account: { id: "a", name: "alpha" } });
  const zeta2 = makeSite({ id: "d3", kind: "domain", account: { id: "z", name: "Zeta" } });
  const noAccount = makeSite({ id: "d4", kind: "domain" });
  const twinA = makeSite({ id: "t1", kind: "domain", account: { id: "t-1", name: "Twin" } });
  const twinB = makeSite({ id: "t2", kind: "domain", account: { id: "t-2", name: "Twin" } });

  const summary = (sites: Site[]) =>
    groupSites(sites).map((group) => [group.id, group.title, group.subtitle, group.sites.map((site) => site.id)]);

  it("puts local, then quick, then accounts sorted by title regardless of case", () => {
    expect(summary([zeta, quick, alpha, local, zeta2, noAccount])).toEqual([
      ["local", "Local", "on your Wi-Fi", ["l1"]],
      ["quick", "Quick tunnels", "random public links", ["q1"]],
      ["account-a", "alpha", "Cloudflare account", ["d2"]],
      ["account-", "Cloudflare", "Cloudflare account", ["d4"]],
      ["account-z", "Zeta", "Cloudflare account", ["d1", "d3"]],
    ]);
  });

  it("keeps first-occurrence order for accounts of the same name", () => {
    expect(summary([twinB, twinA]).map(([id]) => id)).toEqual(["account-t-2", "account-t-1"]);
    expect(summary([twinA, twinB]).map(([id]) => id)).toEqual(["account-t-1", "account-t-2"]);
  });

  it("makes no empty groups", () => {
    expect(summary([])).toEqual([]);
    expect(summary([quick])).toEqual([["quick", "Quick tunnels", "random public links", ["q1"]]]);
  });
});
