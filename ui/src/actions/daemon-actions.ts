// Starting the daemon, showing its logs, and installing or choosing cloudflared.

import type { QueryClient } from "@tanstack/react-query";
import { unwrap } from "../bindings/errors";
import { commands, type CloudflaredInfo, type DaemonConnection } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { reportError } from "../components/shell";
import { toast } from "../toast/toasts";
import { action } from "./start-action";

export const CONNECTING: DaemonConnection = { state: "connecting", error: null };

/** Shows the daemon as coming back at once; the connection events that follow say how it went. */
export function startDaemonAction(client: QueryClient): void {
  action<null, void, { saved?: DaemonConnection }>(client, {
    onMutate: () => {
      const saved = client.getQueryData<DaemonConnection>(queryKeys.connection);
      client.setQueryData(queryKeys.connection, CONNECTING);
      return { saved };
    },
    mutationFn: () => unwrap(commands.daemonStart()),
    onError: (error, _variables, context) => {
      if (context?.saved) client.setQueryData(queryKeys.connection, context.saved);
      reportError(error);
    },
  }).mutate();
}

export function revealDaemonLogsAction(client: QueryClient): void {
  action<null, void, unknown>(client, {
    mutationFn: () => unwrap(commands.revealDaemonLogs()),
    onError: reportError,
  }).mutate();
}

/** Lets the banner show the download as running; nothing else matches it. */
export const INSTALL_CLOUDFLARED_MUTATION_KEY = ["cloudflared-install"] as const;

export function installCloudflaredAction(client: QueryClient): void {
  action<CloudflaredInfo, void, unknown>(client, {
    mutationKey: INSTALL_CLOUDFLARED_MUTATION_KEY,
    mutationFn: () => unwrap(commands.cloudflaredInstall()),
    onSuccess: (info) => {
      client.setQueryData(queryKeys.cloudflared, info);
      toast(`cloudflared ${info.version ?? ""} is ready`, { tone: "success" });
    },
    onError: reportError,
    // No download progress is shown any more, whichever way it went.
    onSettled: () => client.setQueryData(queryKeys.download, null),
  }).mutate();
}
