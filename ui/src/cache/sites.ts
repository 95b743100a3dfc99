// The site list's own changes: what events, site actions and the create dialog
// write into ["sites"]. Every function builds a new list; none edits in place.

import type { QueryClient } from "@tanstack/react-query";
import type { Site } from "../bindings/generated";
import { queryKeys, SITE_MUTATION_KEY } from "./keys";

/** What an optimistic change saw before it: the entry and its position (-1 when absent). */
export interface SiteContext {
  site?: Site;
  index: number;
}

/** The list with `site` replaced in place, or appended when new. */
export function upsertSite(list: readonly Site[], site: Site): Site[] {
  const index = list.findIndex((entry) => entry.id === site.id);
  if (index < 0) return [...list, site];
  return list.map((entry, at) => (at === index ? site : entry));
}

const readSites = (client: QueryClient) => client.getQueryData<Site[]>(queryKeys.sites);

/**
 * Shows a change to one site at once. A fetch of the list in flight is
 * cancelled first, so its older answer cannot overwrite the change. A change
 * answering nothing removes the entry. Without a loaded list nothing is written.
 */
export function patchSiteOptimistically(
  client: QueryClient,
  id: string,
  change: (site: Site) => Site | undefined,
): SiteContext {
  void client.cancelQueries({ queryKey: queryKeys.sites });
  const list = readSites(client) ?? [];
  const index = list.findIndex((entry) => entry.id === id);
  const site = index < 0 ? undefined : list[index];
  if (site) {
    const changed = change(site);
    client.setQueryData<Site[]>(queryKeys.sites, (current) => {
      if (!current) return current;
      return changed ? current.map((entry) => (entry.id === id ? changed : entry)) : current.filter((e) => e.id !== id);
    });
  }
  return { site, index };
}

/** Puts back what an optimistic change saw: in place, or at its former position. */
export function restoreSite(client: QueryClient, context: SiteContext): void {
  const { site } = context;
  if (!site) return;
  client.setQueryData<Site[]>(queryKeys.sites, (list) => {
    if (!list) return [site];
    if (list.some((entry) => entry.id === site.id)) return upsertSite(list, site);
    const at = Math.max(context.index, 0);
    return [...list.slice(0, at), site, ...list.slice(at)];
  });
}

/** Writes the daemon's answer for a site. */
export function putSite(client: QueryClient, site: Site): void {
  client.setQueryData<Site[]>(queryKeys.sites, (list) => (list ? upsertSite(list, site) : [site]));
}

/**
 * Swaps a created site's provisional entry for the daemon's answer. When an
 * event delivered the site first, the provisional entry just goes.
 */
export function replaceSite(client: QueryClient, provisionalId: string, site: Site): void {
  client.setQueryData<Site[]>(queryKeys.sites, (list) => {
    if (!list) return [site];
    const deliveredFirst = site.id !== provisionalId && list.some((entry) => entry.id === site.id);
    if (deliveredFirst) return upsertSite(
      list.filter((entry) => entry.id !== provisionalId),
      site,
    );
    const index = list.findIndex((entry) => entry.id === provisionalId);
    if (index < 0) return [...list, site];
    return list.map((entry, at) => (at === index ? site : entry));
  });
}

export function dropSite(client: QueryClient, id: string): void {
  client.setQueryData<Site[]>(queryKeys.sites, (list) => list?.filter((entry) => entry.id !== id));
}

/** Fetches the list again once the last pending site change (the one asking) finishes. */
export function settleSites(client: QueryClient): void {
  if (client.isMutating({ mutationKey: SITE_MUTATION_KEY }) <= 1) {
    void client.invalidateQueries({ queryKey: queryKeys.sites });
  }
}
