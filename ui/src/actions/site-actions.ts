// Starting, stopping, editing and removing a site: shown in the list at once,
// sent to the daemon one at a time per site, undone when the daemon refuses.

import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { unwrap } from "../bindings/errors";
import { commands, type Site, type UpdateSite } from "../bindings/generated";
import { otherwiseIdle, queryKeys, siteMutationKey, siteRemoveMutationKey, siteScope } from "../cache/keys";
import { patchSiteOptimistically, putSite, restoreSite, settleSites, type SiteContext } from "../cache/sites";
import { reportError } from "../components/shell";
import { siteName } from "../presentation/site";
import { toast } from "../toast/toasts";
import { action, type Action } from "./start-action";

export interface SiteMutations {
  start: Action<void>;
  stop: Action<void>;
  update: Action<UpdateSite>;
  remove: Action<void>;
}

function started(site: Site): Site {
  const { problem: _problem, ...rest } = site;
  return { ...rest, enabled: true, status: "starting" };
}

function updated(site: Site, update: UpdateSite): Site {
  return {
    ...site,
    ...(update.target !== undefined && { target: update.target }),
    ...(update.auto_start !== undefined && { auto_start: update.auto_start }),
  };
}

export function siteMutations(client: QueryClient, id: string): SiteMutations {
  const scope = { id: siteScope(id) };
  const key = siteMutationKey(id);

  const failed = (error: Error, context: SiteContext | undefined) => {
    if (context && otherwiseIdle(client, key)) {
      restoreSite(client, context);
      settleSites(client);
    }
    reportError(error);
  };

  // start, stop and update share everything but their command and their optimistic change.
  const change = <T>(run: (variables: T) => Promise<Site>, patch: (site: Site, variables: T) => Site) =>
    action<Site, T, SiteContext>(client, {
      mutationKey: key,
      scope,
      onMutate: (variables) => patchSiteOptimistically(client, id, (site) => patch(site, variables)),
      mutationFn: run,
      onSuccess: (site) => {
        // A later change of this site is still on its way: its optimistic state stands.
        if (otherwiseIdle(client, key)) putSite(client, site);
      },
      onError: (error, _variables, context) => failed(error, context),
    });

  return {
    start: change<void>(() => unwrap(commands.siteStart(id)), started),
    stop: change<void>(
      () => unwrap(commands.siteStop(id)),
      (site) => ({ ...site, enabled: false, status: "stopped" }),
    ),
    update: change<UpdateSite>((update) => unwrap(commands.siteUpdate(id, update)), updated),
    remove: action<null, void, SiteContext>(client, {
      mutationKey: siteRemoveMutationKey(id),
      scope,
      onMutate: () => patchSiteOptimistically(client, id, () => undefined),
      mutationFn: () => unwrap(commands.siteRemove(id)),
      onSuccess: (_answer, _variables, context) => {
        client.removeQueries({ queryKey: queryKeys.logs(id) });
        if (context.site) toast(`Deleted ${siteName(context.site)}`);
      },
      onError: (error, _variables, context) => failed(error, context),
    }),
  };
}

/** Restart: a stop followed at once by a start, so the row shows "starting" straight away. */
export function restartSite(mutations: SiteMutations): void {
  mutations.stop.mutate();
  mutations.start.mutate();
}

export function useSiteMutations(id: string): SiteMutations {
  const client = useQueryClient();
  return useMemo(() => siteMutations(client, id), [client, id]);
}
