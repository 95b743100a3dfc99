// Every key of the cache, with its fetch and its freshness, and the keys of
// the changes that the page makes. Screens use the builders unchanged.

import { queryOptions, type EnsureQueryDataOptions, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { isLaunchAtLoginEnabled } from "../bindings/facilities";
import { commands, type DownloadProgress } from "../bindings/generated";
import { unwrap } from "../bindings/errors";

export const queryKeys = {
  connection: ["daemon-connection"] as const,
  status: ["status"] as const,
  settings: ["settings"] as const,
  cloudflared: ["cloudflared"] as const,
  download: ["cloudflared", "download"] as const,
  sites: ["sites"] as const,
  logs: (source: string) => ["logs", source] as const,
  keys: ["keys"] as const,
  domains: ["domains"] as const,
  localCa: ["local-ca"] as const,
  skills: ["skills"] as const,
  cli: ["cli-install"] as const,
  launchAtLogin: ["launch-at-login"] as const,
  edition: ["edition"] as const,
  update: ["app-update"] as const,
};

/** How many log lines the detail asks for, and keeps. */
export const LOG_TAIL = 50;
/** The update check runs this often, hidden or not. */
export const UPDATE_CHECK_MS = 6 * 60 * 60_000;

const EVER = Infinity;

export const connectionQuery = () =>
  queryOptions({ queryKey: queryKeys.connection, queryFn: () => commands.daemonConnection(), staleTime: EVER });

export const statusQuery = () => queryOptions({ queryKey: queryKeys.status, queryFn: () => unwrap(commands.status()) });

export const settingsQuery = () =>
  queryOptions({ queryKey: queryKeys.settings, queryFn: () => unwrap(commands.settingsGet()) });

export const cloudflaredQuery = () =>
  queryOptions({ queryKey: queryKeys.cloudflared, queryFn: () => unwrap(commands.cloudflaredInfo()) });

/** The last download progress; nothing to fetch, so a fetch (a reconnection, an invalidation) clears it. */
export const downloadQuery = () =>
  queryOptions({
    queryKey: queryKeys.download,
    queryFn: (): DownloadProgress | null => null,
    staleTime: EVER,
  });

export const sitesQuery = () => queryOptions({ queryKey: queryKeys.sites, queryFn: () => unwrap(commands.sites()) });

export const logsQuery = (source: string) =>
  queryOptions({
    queryKey: queryKeys.logs(source),
    queryFn: () => unwrap(commands.logs({ source, tail: LOG_TAIL })),
    staleTime: EVER,
  });

export const keysQuery = () => queryOptions({ queryKey: queryKeys.keys, queryFn: () => unwrap(commands.keys()) });

export const domainsQuery = () =>
  queryOptions({ queryKey: queryKeys.domains, queryFn: () => unwrap(commands.domains()) });

export const localCaQuery = () =>
  queryOptions({ queryKey: queryKeys.localCa, queryFn: () => unwrap(commands.localCa()) });

export const skillsQuery = () => queryOptions({ queryKey: queryKeys.skills, queryFn: () => unwrap(commands.skills()) });

export const cliQuery = () => queryOptions({ queryKey: queryKeys.cli, queryFn: () => commands.cliStatus() });

export const launchAtLoginQuery = () =>
  queryOptions({ queryKey: queryKeys.launchAtLogin, queryFn: () => isLaunchAtLoginEnabled() });

export const editionQuery = () =>
  queryOptions({ queryKey: queryKeys.edition, queryFn: () => commands.appEdition(), staleTime: EVER });

export const updateQuery = () =>
  queryOptions({
    queryKey: queryKeys.update,
    queryFn: () => unwrap(commands.updateCheck()),
    staleTime: UPDATE_CHECK_MS,
    refetchInterval: UPDATE_CHECK_MS,
    refetchIntervalInBackground: true,
    retry: false,
  });

/**
 * A key's current data for a change, whatever its age; fetched only when the
 * entry has none.
 */
export function readOnce<TData, TKey extends QueryKey>(
  client: QueryClient,
  options: EnsureQueryDataOptions<TData, Error, TData, TKey>,
): Promise<TData> {
  return client.ensureQueryData(options);
}

// ---- Keys of the changes ----

export const SITE_MUTATION_KEY = ["site"] as const;
export const siteMutationKey = (id: string) => ["site", id] as const;
export const siteRemoveMutationKey = (id: string) => ["site", id, "remove"] as const;
export const CREATE_SITE_MUTATION_KEY = ["site", "create"] as const;
export const SETTINGS_MUTATION_KEY = ["settings"] as const;

export const siteScope = (id: string) => `site:${id}`;
export const SETTINGS_SCOPE = "settings";
export const LAUNCH_AT_LOGIN_SCOPE = "launch-at-login";
export const APP_UPDATE_SCOPE = "app-update";

/** Whether at most one change under `key` is pending: the one asking, which is pending while it settles. */
export function otherwiseIdle(client: QueryClient, key: readonly unknown[]): boolean {
  return client.isMutating({ mutationKey: key }) <= 1;
}
