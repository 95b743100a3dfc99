// How every screen of both windows words and groups a site.

import type { Site, SiteKind, SiteStatus } from "../bindings/generated";
import { targetPort } from "./target";
import { relativeTime } from "./time";

export type SiteTone = "live" | "starting" | "off" | "warn";

const TONES: Record<SiteStatus, SiteTone> = {
  running: "live",
  starting: "starting",
  stopped: "off",
  app_not_running: "warn",
  failed: "warn",
  rate_limited: "warn",
};

const STATUS_LABELS: Record<SiteStatus, string> = {
  running: "Running",
  starting: "Starting",
  stopped: "Stopped",
  app_not_running: "App not running",
  failed: "Not working",
  rate_limited: "Waiting to retry",
};

const KIND_LABELS: Record<SiteKind, string> = {
  local: "Local domain",
  quick: "Quick tunnel",
  domain: "Custom domain",
};

export function siteTone(site: Site): SiteTone {
  return TONES[site.status];
}

export function statusLabel(status: SiteStatus): string {
  return STATUS_LABELS[status];
}

export function kindLabel(kind: SiteKind): string {
  return KIND_LABELS[kind];
}

export function siteName(site: Site): string {
  if (site.address) return site.address;
  return site.kind === "quick" ? "Waiting for an address…" : site.id;
}

export function siteUrl(site: Site): string | undefined {
  return site.urls[0];
}

const dropTrailingSlash = (text: string) => (text.endsWith("/") ? text.slice(0, -1) : text);

export function withoutScheme(url: string): string {
  return dropTrailingSlash(url.replace(/^[a-z]+:\/\//, ""));
}

export function withoutHttp(url: string): string {
  return dropTrailingSlash(url.replace(/^http:\/\//, ""));
}

export function problemText(site: Site): string {
  if (site.problem) return site.problem.message;
  switch (site.status) {
    case "app_not_running":
      return `Nothing is running on port ${targetPort(site.target)}. Start your app, then it reconnects.`;
    case "rate_limited":
      return "Cloudflare is busy. It tries again on its own.";
    default:
      return "It stopped unexpectedly.";
  }
}

export function statusLine(site: Site, now: number | Date = Date.now()): string {
  switch (siteTone(site)) {
    case "warn":
      return problemText(site);
    case "starting":
      return "Starting…";
    case "off":
      return "Stopped";
    case "live":
      if (site.kind === "local") {
        const schemes = site.urls.some((url) => url.startsWith("https://")) ? "https and http" : "http";
        return `${schemes} · open from any device on this network`;
      }
      return site.started_at ? `Public · started ${relativeTime(site.started_at, now)}` : "Public";
  }
}

export function deleteWarning(site: Site): string {
  if (site.kind === "quick") return "The link stops working right away.";
  return `${siteName(site)} stops working right away. You can create it again later.`;
}

export interface SiteGroup {
  id: string;
  title: string;
  subtitle: string;
  sites: Site[];
}

const titleOrder = new Intl.Collator(undefined, { sensitivity: "base" });

/** Local sites, then quick tunnels, then one group per Cloudflare account sorted by name. */
export function groupSites(sites: readonly Site[]): SiteGroup[] {
  const groups: SiteGroup[] = [];
  const local = sites.filter((site) => site.kind === "local");
  if (local.length > 0) groups.push({ id: "local", title: "Local", subtitle: "on your Wi-Fi", sites: local });
  const quick = sites.filter((site) => site.kind === "quick");
  if (quick.length > 0) groups.push({ id: "quick", title: "Quick tunnels", subtitle: "random public links", sites: quick });

  const accounts = new Map<string, SiteGroup>();
  for (const site of sites) {
    if (site.kind !== "domain") continue;
    const accountId = site.account?.id ?? "";
    let group = accounts.get(accountId);
    if (!group) {
      group = {
        id: `account-${accountId}`,
        title: site.account?.name ?? "Cloudflare",
        subtitle: "Cloudflare account",
        sites: [],
      };
      accounts.set(accountId, group);
    }
    group.sites.push(site);
  }
  // Array sort is stable, so equal titles keep their first-occurrence order.
  const byTitle = [...accounts.values()].sort((a, b) => titleOrder.compare(a.title, b.title));
  return [...groups, ...byTitle];
}
