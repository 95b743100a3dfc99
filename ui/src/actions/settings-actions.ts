// Settings writes and the choice of cloudflared. They share one scope, so they
// reach the daemon one at a time in the order made; each write sends the whole
// record, merged over the freshest copy, so it never drops a field.

import type { QueryClient } from "@tanstack/react-query";
import { unwrap } from "../bindings/errors";
import { commands, type CloudflaredInfo, type Settings } from "../bindings/generated";
import { otherwiseIdle, queryKeys, readOnce, settingsQuery, SETTINGS_MUTATION_KEY, SETTINGS_SCOPE } from "../cache/keys";
import { reportError } from "../components/shell";
import { action } from "./start-action";

/**
 * The settings with the patch's fields laid over them. Fields this page does
 * not know stay as they came; a null or absent `cloudflared_path` is left out.
 */
export function mergeSettings(current: Settings, patch: Partial<Settings>): Settings {
  const merged: Settings = { ...current, ...patch };
  if (merged.cloudflared_path === undefined || merged.cloudflared_path === null) delete merged.cloudflared_path;
  return merged;
}

interface SettingsContext {
  saved?: Settings;
}

function settingsAction<TData, TVariables>(
  client: QueryClient,
  patchOf: (variables: TVariables) => Partial<Settings>,
  run: (variables: TVariables) => Promise<TData>,
  onSuccess: (answer: TData) => void,
) {
  return action<TData, TVariables, SettingsContext>(client, {
    mutationKey: SETTINGS_MUTATION_KEY,
    scope: { id: SETTINGS_SCOPE },
    onMutate: (variables) => {
      void client.cancelQueries({ queryKey: queryKeys.settings, exact: true });
      const saved = client.getQueryData<Settings>(queryKeys.settings);
      if (saved) client.setQueryData(queryKeys.settings, mergeSettings(saved, patchOf(variables)));
      return { saved };
    },
    mutationFn: run,
    onSuccess,
    onError: (error, _variables, context) => {
      if (context?.saved && otherwiseIdle(client, SETTINGS_MUTATION_KEY)) {
        client.setQueryData(queryKeys.settings, context.saved);
        void client.invalidateQueries({ queryKey: queryKeys.settings, exact: true });
      }
      reportError(error);
    },
  });
}

export function saveSettingsAction(client: QueryClient, patch: Partial<Settings>): void {
  settingsAction<Settings, Partial<Settings>>(
    client,
    (variables) => variables,
    async (variables) => {
      // By now the cached copy carries this patch and every earlier one; laid over once more in case it was fetched.
      const current = await readOnce(client, settingsQuery());
      return unwrap(commands.settingsSet(mergeSettings(current, variables)));
    },
    (settings) => {
      if (otherwiseIdle(client, SETTINGS_MUTATION_KEY)) client.setQueryData(queryKeys.settings, settings);
      // The settings decide which cloudflared runs.
      void client.invalidateQueries({ queryKey: queryKeys.cloudflared });
    },
  ).mutate(patch);
}

/** Uses the cloudflared at `path`, or the copy the daemon manages when null. */
export function chooseCloudflaredAction(client: QueryClient, path: string | null): void {
  settingsAction<CloudflaredInfo, string | null>(
    client,
    (chosen) => ({ cloudflared_path: chosen ?? undefined }),
    (chosen) => unwrap(commands.cloudflaredUse(chosen)),
    (info) => {
      client.setQueryData(queryKeys.cloudflared, info);
      if (otherwiseIdle(client, SETTINGS_MUTATION_KEY))
        void client.invalidateQueries({ queryKey: queryKeys.settings, exact: true });
    },
  ).mutate(path);
}
