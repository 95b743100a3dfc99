// The root listeners: the native side's events written straight into the
// window's cache, so every screen that reads those keys redraws.

import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import type { Unlisten } from "../bridge/bridge";
import { events, type ClientInfo, type DaemonConnection, type DaemonStatus, type Event, type LogLine, type Site } from "../bindings/generated";
import { toast } from "../toast/toasts";
import { queryKeys, siteRemoveMutationKey } from "./keys";
import { appendLogLines } from "./logs";
import { upsertSite } from "./sites";

/** Written when the daemon says it is stopping, until the native side's own report replaces it. */
export const STOPPING: DaemonConnection = { state: "down", error: "Varlo is stopping" };

export function applyConnection(client: QueryClient, connection: DaemonConnection): void {
  const before = client.getQueryData<DaemonConnection>(queryKeys.connection);
  client.setQueryData(queryKeys.connection, connection);
  if (connection.state === "connected" && before?.state !== "connected") {
    void client.invalidateQueries({ predicate: (query) => query.queryKey[0] !== queryKeys.connection[0] });
  }
}

function actorPhrase(by: ClientInfo): string {
  if (by.name) return `by ${by.name}`;
  return by.kind === "daemon" ? "by the daemon" : "from CLI";
}

/** How an action another client took reads: the verb, who did it, then what it was done to. */
export function actionText(by: ClientInfo, description: string): string {
  const space = description.indexOf(" ");
  if (space < 0) return `${description} ${actorPhrase(by)}`;
  return `${description.slice(0, space)} ${actorPhrase(by)}: ${description.slice(space + 1)}`;
}

function patchStatus(client: QueryClient, change: (status: DaemonStatus) => DaemonStatus): void {
  client.setQueryData<DaemonStatus>(queryKeys.status, (status) => (status ? change(status) : status));
}

/** Writes changed sites into the list, in order, in one write. */
function writeSites(client: QueryClient, sites: readonly Site[]): void {
  // A removal in progress must not see its row come back.
  const kept = sites.filter((site) => client.isMutating({ mutationKey: siteRemoveMutationKey(site.id) }) === 0);
  if (kept.length === 0) return;
  client.setQueryData<Site[]>(queryKeys.sites, (list) => (list ? kept.reduce(upsertSite, list) : list));
}

/**
 * Gathers the writes that arrive in one task (a batch of the native side's
 * events is handed out in one) and makes them at its end: the site changes as
 * one write, in order, and the log lines of each source as one merge. A flood
 * of lines then costs a merge per source and batch instead of one per line.
 * `write` makes what waits at once: any other event calls it first, so nothing
 * overtakes what came before it.
 */
export function gatherWrites(client: QueryClient): {
  site(site: Site): void;
  line(line: LogLine): void;
  write(): void;
} {
  let sites: Site[] = [];
  let lines = new Map<string, LogLine[]>();
  let arranged = false;
  const write = () => {
    arranged = false;
    const [changed, added] = [sites, lines];
    sites = [];
    lines = new Map();
    if (changed.length > 0) writeSites(client, changed);
    for (const [source, list] of added) appendLogLines(client, source, list);
  };
  const arrange = () => {
    if (arranged) return;
    arranged = true;
    queueMicrotask(write);
  };
  return {
    site(site) {
      sites.push(site);
      arrange();
    },
    line(line) {
      const list = lines.get(line.source);
      if (list) list.push(line);
      else lines.set(line.source, [line]);
      arrange();
    },
    write,
  };
}

export function applyDaemonEvent(client: QueryClient, event: Event): void {
  switch (event.type) {
    case "site_changed":
      writeSites(client, [event.data]);
      return;
    case "site_removed": {
      const { id } = event.data;
      client.setQueryData<Site[]>(queryKeys.sites, (list) => list?.filter((site) => site.id !== id));
      client.removeQueries({ queryKey: queryKeys.logs(id) });
      return;
    }
    case "log":
      appendLogLines(client, event.data.source, [event.data]);
      return;
    case "download_progress":
      client.setQueryData(queryKeys.download, event.data);
      return;
    case "cloudflared_changed":
      client.setQueryData(queryKeys.cloudflared, event.data);
      client.setQueryData(queryKeys.download, null);
      patchStatus(client, (status) => ({ ...status, cloudflared: event.data }));
      return;
    case "keys_changed":
      void client.invalidateQueries({ queryKey: queryKeys.keys });
      void client.invalidateQueries({ queryKey: queryKeys.domains });
      void client.invalidateQueries({ queryKey: queryKeys.sites });
      return;
    case "settings_changed":
      client.setQueryData(queryKeys.settings, event.data);
      return;
    case "local_ca_changed":
      client.setQueryData(queryKeys.localCa, event.data);
      return;
    case "action":
      if (event.data.by.kind !== "desktop") toast(actionText(event.data.by, event.data.description));
      return;
    case "online":
      patchStatus(client, (status) => ({ ...status, online: event.data.online }));
      return;
    case "daemon_stopping":
      client.setQueryData(queryKeys.connection, STOPPING);
      return;
  }
}

/**
 * Ends subscriptions whose stop functions may still be on their way: each
 * one is called as soon as it arrives, even after the caller has gone.
 */
export function stopAll(subscriptions: readonly Promise<Unlisten>[]): () => void {
  let stopped = false;
  const arrived: Unlisten[] = [];
  for (const subscription of subscriptions) {
    subscription.then(
      (stop) => (stopped ? stop() : arrived.push(stop)),
      () => {},
    );
  }
  return () => {
    if (stopped) return;
    stopped = true;
    for (const stop of arrived.splice(0)) stop();
  };
}

/** Subscribes the cache to the three events that write it; stops when the root goes. */
export function listenToCache(client: QueryClient): () => void {
  const gathered = gatherWrites(client);
  return stopAll([
    events.daemonConnection.listen(({ payload }) => {
      gathered.write();
      applyConnection(client, payload);
    }),
    events.daemonEvent.listen(({ payload }) => {
      if (payload.type === "site_changed") return gathered.site(payload.data);
      if (payload.type === "log") return gathered.line(payload.data);
      gathered.write();
      applyDaemonEvent(client, payload);
    }),
    events.followedLog.listen(({ payload }) => gathered.line(payload.line)),
  ]);
}

export function useRootListeners(): void {
  const client = useQueryClient();
  useEffect(() => listenToCache(client), [client]);
}
