// The API keys' own rules and changes: names, the token page, the accounts each
// card shows, and adding, replacing, renaming and removing a key. Every change
// shows at once in the cached lists and is undone when the daemon refuses it.
// A key text is only ever handed to the one request that carries it: it is
// never part of a change's recorded variables, a toast or a cached record.

import type { QueryClient } from "@tanstack/react-query";
import { unwrap } from "../bindings/errors";
import {
  commands,
  type ApiKey,
  type CloudflareAccount,
  type DomainGroup,
  type Permission,
  type TokenCheck,
} from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { action } from "../actions/start-action";
import { reportError } from "../components/shell";
import { toast } from "../toast/toasts";

export const PERMISSION_LABELS: Readonly<Record<Permission, string>> = {
  tunnel_edit: "Cloudflare Tunnel Edit",
  dns_edit: "DNS Edit",
  zone_read: "Zone Read",
  account_settings_read: "Account Settings Read",
};

export const permissionLabels = (missing: readonly Permission[]): string =>
  missing.map((permission) => PERMISSION_LABELS[permission]).join(", ");

export const NAME_LIMIT = 64;

export const KEY_MESSAGES = {
  nameEmpty: "Give the key a name",
  nameLong: "Up to 64 characters",
  nameTaken: "Another key already has this name",
  tokenEmpty: "Paste the key from Cloudflare",
} as const;

/** The trimmed name's first problem, or undefined when it is fine. */
export function nameProblem(name: string, otherNames: readonly string[] = []): string | undefined {
  const trimmed = name.trim();
  if (trimmed.length === 0) return KEY_MESSAGES.nameEmpty;
  if (trimmed.length > NAME_LIMIT) return KEY_MESSAGES.nameLong;
  if (otherNames.includes(trimmed)) return KEY_MESSAGES.nameTaken;
  return undefined;
}

/** "Key n" for the smallest n that no key uses yet. */
export function defaultKeyName(keys: readonly ApiKey[]): string {
  const names = new Set(keys.map((key) => key.name));
  let n = 1;
  while (names.has(`Key ${n}`)) n += 1;
  return `Key ${n}`;
}

const TOKEN_PAGE = "https://dash.cloudflare.com/profile/api-tokens";

/** The permission groups a new key needs, in the order the token page takes them. */
export const PERMISSION_GROUPS = [
  { key: "argotunnel", type: "edit" },
  { key: "dns", type: "edit" },
  { key: "zone", type: "read" },
  { key: "account_settings", type: "read" },
] as const;

/** Cloudflare's token page with the permissions and the key's name filled in. */
export function tokenPageUrl(name: string): string {
  const query = new URLSearchParams();
  query.append("permissionGroupKeys", JSON.stringify(PERMISSION_GROUPS));
  query.append("accountId", "*");
  query.append("zoneId", "all");
  query.append("name", name);
  return `${TOKEN_PAGE}?${query.toString()}`;
}

export interface KeyAccounts {
  key: ApiKey;
  /** The accounts shown on this key's card: those no earlier key opens. */
  shown: CloudflareAccount[];
  /** How many of its accounts show under an earlier key. */
  elsewhere: number;
}

/** Each account shows under the first key that opens it. */
export function keyAccounts(keys: readonly ApiKey[]): KeyAccounts[] {
  const seen = new Set<string>();
  return keys.map((key) => {
    const shown = key.accounts.filter((account) => !seen.has(account.id));
    for (const account of shown) seen.add(account.id);
    return { key, shown, elsewhere: key.accounts.length - shown.length };
  });
}

/** The accounts a verified key opens: its list, or its one account when the list is empty. */
export function checkedAccounts(check: TokenCheck): CloudflareAccount[] {
  if (check.accounts.length > 0) return check.accounts;
  return [
    {
      id: check.account_id,
      name: check.account_name,
      zone_count: check.zones.length,
      tunnel_count: 0,
      missing: check.missing,
    },
  ];
}

export function provisionalKey(name: string, check: TokenCheck, now: Date = new Date()): ApiKey {
  return {
    name,
    added_at: now.toISOString(),
    accounts: checkedAccounts(check),
    health: check.missing.length > 0 ? "needs_scope" : "connected",
    missing: check.missing,
  };
}

/** The domain groups a verified key brings that the list does not hold yet, one per account. */
export function newDomainGroups(list: readonly DomainGroup[], name: string, check: TokenCheck): DomainGroup[] {
  const known = new Set(list.map((group) => group.account.id));
  const groups = new Map<string, DomainGroup>();
  for (const zone of check.zones) {
    if (known.has(zone.account_id)) continue;
    let group = groups.get(zone.account_id);
    if (!group) {
      group = { account: { id: zone.account_id, name: zone.account || check.account_name }, key: name, zones: [] };
      groups.set(zone.account_id, group);
    }
    group.zones.push(zone);
  }
  return [...groups.values()];
}

interface ListsCopy {
  keys?: ApiKey[];
  domains?: DomainGroup[];
}

function takeLists(client: QueryClient): ListsCopy {
  void client.cancelQueries({ queryKey: queryKeys.keys });
  void client.cancelQueries({ queryKey: queryKeys.domains });
  return {
    keys: client.getQueryData<ApiKey[]>(queryKeys.keys),
    domains: client.getQueryData<DomainGroup[]>(queryKeys.domains),
  };
}

function putBack(client: QueryClient, copy: ListsCopy | undefined): void {
  if (!copy) return;
  client.setQueryData(queryKeys.keys, copy.keys);
  client.setQueryData(queryKeys.domains, copy.domains);
}

function refetchLists(client: QueryClient): void {
  void client.invalidateQueries({ queryKey: queryKeys.keys });
  void client.invalidateQueries({ queryKey: queryKeys.domains });
}

export interface SaveKey {
  name: string;
  /** The name of the key whose text this replaces; adding when absent. */
  replacing?: string;
  check: TokenCheck;
}

/**
 * Adds or replaces a key. The key text reaches only the request's closure,
 * never the change's variables, so the cache of changes cannot hold it.
 */
export function saveKey(client: QueryClient, save: SaveKey, token: string): void {
  const send = save.replacing === undefined ? commands.keyAdd : commands.keyReplace;
  action<ApiKey, SaveKey, ListsCopy>(client, {
    mutationKey: ["keys", "save"],
    onMutate: ({ name, check }) => {
      const copy = takeLists(client);
      const key = provisionalKey(name, check);
      client.setQueryData<ApiKey[]>(queryKeys.keys, (list) => {
        if (!list) return [key];
        return list.some((entry) => entry.name === name)
          ? list.map((entry) => (entry.name === name ? key : entry))
          : [...list, key];
      });
      client.setQueryData<DomainGroup[]>(queryKeys.domains, (list) =>
        list ? [...list, ...newDomainGroups(list, name, check)] : list,
      );
      return copy;
    },
    mutationFn: ({ name }) => unwrap(send({ name, token })),
    onSuccess: (key, { replacing }) => {
      toast(`${replacing === undefined ? "Added" : "Replaced"} ${key.name}`, { tone: "success" });
    },
    onError: (error, _variables, copy) => {
      putBack(client, copy);
      reportError(error);
    },
    onSettled: () => refetchLists(client),
  }).mutate(save);
}

export function renameKey(client: QueryClient, from: string, to: string): void {
  action<ApiKey, { from: string; to: string }, ListsCopy>(client, {
    mutationKey: ["keys", "rename"],
    onMutate: () => {
      const copy = takeLists(client);
      client.setQueryData<ApiKey[]>(queryKeys.keys, (list) =>
        list?.map((key) => (key.name === from ? { ...key, name: to } : key)),
      );
      client.setQueryData<DomainGroup[]>(queryKeys.domains, (list) =>
        list?.map((group) => (group.key === from ? { ...group, key: to } : group)),
      );
      return copy;
    },
    mutationFn: (request) => unwrap(commands.keyRename(request)),
    onSuccess: (key) => {
      if (key.name !== from) toast(`Renamed ${from} to ${key.name}`, { tone: "success" });
    },
    onError: (error, _variables, copy) => {
      putBack(client, copy);
      reportError(error);
    },
    onSettled: () => refetchLists(client),
  }).mutate({ from, to });
}

interface RemovedKey {
  key?: ApiKey;
  index: number;
}

export function removeKey(client: QueryClient, name: string): void {
  action<null, string, RemovedKey>(client, {
    mutationKey: ["keys", "remove"],
    onMutate: () => {
      void client.cancelQueries({ queryKey: queryKeys.keys });
      const list = client.getQueryData<ApiKey[]>(queryKeys.keys) ?? [];
      const index = list.findIndex((key) => key.name === name);
      if (index >= 0) client.setQueryData<ApiKey[]>(queryKeys.keys, list.filter((key) => key.name !== name));
      return { key: list[index], index };
    },
    mutationFn: (keyName) => unwrap(commands.keyRemove(keyName)),
    onSuccess: () => {
      toast(`Removed ${name}`);
    },
    onError: (error, _variables, removed) => {
      const key = removed?.key;
      if (key) {
        client.setQueryData<ApiKey[]>(queryKeys.keys, (list) => {
          if (!list) return [key];
          if (list.some((entry) => entry.name === key.name)) return list;
          return [...list.slice(0, removed.index), key, ...list.slice(removed.index)];
        });
      }
      reportError(error);
    },
    onSettled: () => refetchLists(client),
  }).mutate(name);
}
