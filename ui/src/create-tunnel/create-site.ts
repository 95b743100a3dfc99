// Creating a site: the form's values and their checks, the request, the
// pending row shown until the daemon answers, and the change itself.

import type { QueryClient } from "@tanstack/react-query";
import { errorMessage, unwrap } from "../bindings/errors";
import { commands, type CreateSite, type DomainGroup, type LocalCa, type Site, type SiteKind } from "../bindings/generated";
import { changeLocalCaTrust } from "../actions/local-ca";
import { action } from "../actions/start-action";
import { CREATE_SITE_MUTATION_KEY, localCaQuery, queryKeys } from "../cache/keys";
import { dropSite, replaceSite, settleSites } from "../cache/sites";
import { reportError } from "../components/shell";
import { currentDialog, openDialog, type CreateValues } from "../dialogs/dialog-store";
import {
  domainLabelsSchema,
  localNameSchema,
  targetSchema,
  type FieldErrors,
  type FormResult,
} from "../presentation/rules";
import { siteName } from "../presentation/site";
import { DEFAULT_TARGET_HOST, targetUrl } from "../presentation/target";
import { toast } from "../toast/toasts";

export const QUICK_DOMAIN = "trycloudflare.com";

export function defaultValues(kind: SiteKind): CreateValues {
  return { kind, name: "", zone: "", scheme: "http", host: DEFAULT_TARGET_HOST, port: "" };
}

export const ZONE_MESSAGE = "Pick a domain";

/** The three kinds' checks: each the target's, with the name and zone of its own kind. */
export const createSiteSchema = {
  check(values: CreateValues): FormResult<CreateValues> {
    const errors: FieldErrors<CreateValues> = {};
    const target = targetSchema.check(values);
    if (!target.ok) Object.assign(errors, target.errors);
    let { name, zone } = values;
    if (values.kind === "local") {
      const result = localNameSchema.check(name);
      if (result.ok) name = result.value;
      else errors.name = result.message;
    } else if (values.kind === "domain") {
      const result = domainLabelsSchema.check(name);
      if (result.ok) name = result.value;
      else errors.name = result.message;
      zone = zone.trim();
      if (zone.length === 0) errors.zone = ZONE_MESSAGE;
    }
    if (!target.ok || Object.keys(errors).length > 0) return { ok: false, errors };
    return { ok: true, value: { ...values, ...target.value, name, zone } };
  },
};

export function createRequest(values: CreateValues): CreateSite {
  const target = targetUrl(values);
  switch (values.kind) {
    case "local":
      return { kind: "local", name: values.name, target, auto_start: true };
    case "quick":
      // The daemon's request carries null for a name that a quick tunnel has not.
      return { kind: "quick", name: null as unknown as undefined, target, auto_start: false };
    case "domain":
      return { kind: "domain", name: `${values.name}.${values.zone}`, target, auto_start: true };
  }
}

function randomId(): string {
  return crypto.randomUUID();
}

/** The row shown while the daemon creates the site. */
export function pendingSite(client: QueryClient, values: CreateValues, makeId: () => string = randomId): Site {
  const request = createRequest(values);
  const site: Site = {
    id: `pending-${makeId()}`,
    kind: request.kind,
    urls: [],
    target: request.target,
    auto_start: request.auto_start ?? false,
    status: "starting",
    enabled: true,
    started_by: { kind: "desktop" },
    requests: 0,
  };
  if (values.kind === "quick") return site;
  const address = values.kind === "local" ? `${values.name}.local` : `${values.name}.${values.zone}`;
  site.address = address;
  if (values.kind === "domain") {
    const group = client
      .getQueryData<DomainGroup[]>(queryKeys.domains)
      ?.find((entry) => entry.zones.some((zone) => zone.name === values.zone));
    if (group) {
      site.account = group.account;
      site.key = group.key;
    }
  }
  const taken = client.getQueryData<Site[]>(queryKeys.sites)?.some((entry) => entry.id === address);
  if (!taken) site.id = address;
  return site;
}

export const TRUST_FAILED = "Your computer did not trust the local certificate: ";

/** Makes sure this computer trusts the daemon's local certificate authority. */
export async function ensureLocalCaTrusted(client: QueryClient): Promise<void> {
  const record = client.getQueryData<LocalCa>(queryKeys.localCa) ?? (await client.fetchQuery(localCaQuery()));
  if (record.trusted) return;
  try {
    await changeLocalCaTrust(client, true);
  } catch (failure) {
    throw new Error(TRUST_FAILED + errorMessage(failure));
  }
}

export interface CreateVariables {
  /** The checked, normalised values. */
  values: CreateValues;
  /** The values as typed, for a dialog that reopens after a failure. */
  input: CreateValues;
}

export function createSiteMutation(client: QueryClient) {
  return action<Site, CreateVariables, { id: string }>(client, {
    mutationKey: CREATE_SITE_MUTATION_KEY,
    onMutate: ({ values }) => {
      void client.cancelQueries({ queryKey: queryKeys.sites });
      const site = pendingSite(client, values);
      client.setQueryData<Site[]>(queryKeys.sites, (list) => [...(list ?? []), site]);
      return { id: site.id };
    },
    mutationFn: async ({ values }) => {
      if (values.kind === "local") await ensureLocalCaTrusted(client);
      return unwrap(commands.siteCreate(createRequest(values)));
    },
    onSuccess: (site, _variables, pending) => {
      replaceSite(client, pending.id, site);
      toast(`${siteName(site)} is starting`);
    },
    onError: (error, { input }, pending) => {
      if (pending) {
        dropSite(client, pending.id);
        settleSites(client);
      }
      if (currentDialog() === undefined) {
        openDialog({ kind: "create", type: input.kind, draft: { values: input, error: errorMessage(error) } });
      } else {
        reportError(error);
      }
    },
  });
}
