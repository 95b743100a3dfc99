// What the settings rows show and do, apart from how they are drawn: which rows
// an edition has, the cloudflared row's texts and menu, and the changes that do
// not go through the settings record (login item, command line, agent skill,
// local certificate, automatic updates).

import type { QueryClient } from "@tanstack/react-query";
import { changeLocalCaTrust } from "../actions/local-ca";
import { chooseCloudflaredAction, saveSettingsAction } from "../actions/settings-actions";
import { action } from "../actions/start-action";
import { unwrap } from "../bindings/errors";
import { disableLaunchAtLogin, enableLaunchAtLogin } from "../bindings/facilities";
import {
  commands,
  type AgentSkill,
  type CliInstall,
  type CliState,
  type CloudflaredInfo,
  type DownloadProgress,
  type Edition,
  type Settings,
  type SkillState,
} from "../bindings/generated";
import { LAUNCH_AT_LOGIN_SCOPE, otherwiseIdle, queryKeys } from "../cache/keys";
import { copyText, reportError } from "../components/shell";
import { downloadPercent } from "../presentation/download";
import { toast } from "../toast/toasts";

// ---- Rows by edition ----

export type SettingsRowName =
  | "openAtLogin"
  | "notifyOnDown"
  | "commandLine"
  | "agentSkill"
  | "localCertificate"
  | "cloudflared"
  | "autoInstallUpdates"
  | "usageCounts"
  | "productUpdates";

export const ALL_ROWS: readonly SettingsRowName[] = [
  "openAtLogin",
  "notifyOnDown",
  "commandLine",
  "agentSkill",
  "localCertificate",
  "cloudflared",
  "autoInstallUpdates",
  "usageCounts",
  "productUpdates",
];

/** The rows the store edition's sandbox leaves. */
const APP_STORE_ROWS: ReadonlySet<SettingsRowName> = new Set(["notifyOnDown", "usageCounts", "productUpdates"]);

/** The rows shown, in order; until the edition is known every row shows. */
export function rowsForEdition(edition: Edition | undefined): SettingsRowName[] {
  return edition === "app_store" ? ALL_ROWS.filter((row) => APP_STORE_ROWS.has(row)) : [...ALL_ROWS];
}

// ---- Command line ----

export const CHECKING = "Checking…";

export interface CliRowView {
  description: string;
  detail?: string;
  controls: "none" | "install" | "remove";
}

export function cliRowView(cli: CliInstall | undefined): CliRowView {
  const state: CliState | undefined = cli?.state;
  switch (state) {
    case undefined:
      return { description: CHECKING, controls: "none" };
    case "installed":
      return { description: "Run varlo from your terminal.", detail: cli?.link ?? undefined, controls: "remove" };
    case "not_installed":
      return { description: "Run varlo from your terminal.", controls: "install" };
    case "other_binary":
      return { description: "Another varlo command is already on your PATH.", controls: "none" };
    case "unsupported":
      return {
        description: "Not available on this computer yet. Coding agents can still use the agent skill.",
        controls: "none",
      };
  }
}

/** Installs or removes the varlo command; the answer replaces the cached state. Never rejects. */
export async function changeCli(client: QueryClient, install: boolean): Promise<void> {
  try {
    const answer = await unwrap(install ? commands.cliInstall() : commands.cliUninstall());
    client.setQueryData(queryKeys.cli, answer);
  } catch (failure) {
    reportError(failure);
  }
}

// ---- Agent skill ----

export const SKILL_WORDS: Readonly<Record<SkillState, string>> = {
  installed: "✓",
  outdated: "needs an update",
  detected_not_installed: "not added",
  not_detected: "not found",
};

/** Every skill as its label and state word, or nothing for an empty list. */
export function skillsLine(skills: readonly AgentSkill[]): string | undefined {
  if (skills.length === 0) return undefined;
  return skills.map((skill) => `${skill.label} ${SKILL_WORDS[skill.state]}`).join(" · ");
}

export function skillsToAdd(skills: readonly AgentSkill[]): AgentSkill[] {
  return skills.filter((skill) => skill.state === "detected_not_installed" || skill.state === "outdated");
}

/**
 * Adds the skill for every given agent at once. The list shows them added at
 * once; when any install fails the list as it was comes back. Never rejects.
 */
export async function addSkills(client: QueryClient, adding: readonly AgentSkill[]): Promise<void> {
  void client.cancelQueries({ queryKey: queryKeys.skills, exact: true });
  const saved = client.getQueryData<AgentSkill[]>(queryKeys.skills);
  const targets = new Set(adding.map((skill) => skill.target));
  if (saved) {
    client.setQueryData<AgentSkill[]>(
      queryKeys.skills,
      saved.map((skill) => (targets.has(skill.target) ? { ...skill, state: "installed" } : skill)),
    );
  }
  const outcomes = await Promise.allSettled(adding.map((skill) => unwrap(commands.skillInstall(skill.target))));
  const failed = outcomes.find((outcome) => outcome.status === "rejected");
  if (failed) {
    if (saved) client.setQueryData(queryKeys.skills, saved);
    reportError(failed.reason);
  } else {
    const answers = outcomes.map((outcome) => (outcome as PromiseFulfilledResult<AgentSkill>).value);
    const byTarget = new Map(answers.map((answer) => [answer.target, answer]));
    client.setQueryData<AgentSkill[]>(queryKeys.skills, (list) =>
      list?.map((skill) => byTarget.get(skill.target) ?? skill),
    );
    toast(`Added the agent skill for ${answers.map((answer) => answer.label).join(", ")}`, { tone: "success" });
  }
  void client.invalidateQueries({ queryKey: queryKeys.skills, exact: true });
}

/** Copies the skill's text; a failure to fetch it is reported, a failure to copy is a plain notice. */
export async function copySkillText(): Promise<void> {
  let text: string;
  try {
    text = await unwrap(commands.skillText());
  } catch (failure) {
    reportError(failure);
    return;
  }
  await copyText(text, "SKILL.md");
}

// ---- Local certificate ----

export function localCaDescription(trusted: boolean): string {
  return trusted
    ? "Trusted on this computer, so .local addresses open over https."
    : "Not trusted yet, so .local addresses open over http. Your computer asks for your password once.";
}

/** Trusts or removes the local certificate authority and says where it ended up. Never rejects. */
export async function changeLocalCa(client: QueryClient, trust: boolean): Promise<void> {
  try {
    const answer = await changeLocalCaTrust(client, trust);
    toast(answer.trusted ? "This computer trusts the local certificate" : "Removed the local certificate");
  } catch (failure) {
    reportError(failure);
  }
}

// ---- cloudflared ----

const versionOf = (info: CloudflaredInfo) => info.version ?? "unknown version";

const chosenPath = (settings: Settings | undefined) => settings?.cloudflared_path ?? undefined;

export function cloudflaredStatus(info: CloudflaredInfo | undefined, settings: Settings | undefined): string {
  if (!info) return CHECKING;
  if (chosenPath(settings)) return `Your chosen copy · ${versionOf(info)}`;
  switch (info.source) {
    case "managed":
      return `Managed by Varlo · ${versionOf(info)} · updates on its own`;
    case "system":
      return `The one on this computer · ${versionOf(info)} · you keep it updated`;
    case "missing":
      return "Not installed yet";
  }
}

/** The row's description: the download while one started here runs, the status otherwise. */
export function cloudflaredDescription(
  info: CloudflaredInfo | undefined,
  settings: Settings | undefined,
  installing: boolean,
  progress: DownloadProgress | null | undefined,
): string {
  if (!installing) return cloudflaredStatus(info, settings);
  const percent = progress ? downloadPercent(progress) : undefined;
  return percent === undefined ? "Downloading…" : `Downloading… ${percent}%`;
}

/** The install button's label, or none while the system copy is in use (or nothing is known yet). */
export function cloudflaredInstallLabel(
  info: CloudflaredInfo | undefined,
  settings: Settings | undefined,
): "Download" | "Update now" | undefined {
  if (!info) return undefined;
  if (info.source === "system" && !chosenPath(settings)) return undefined;
  return info.source === "missing" ? "Download" : "Update now";
}

export type CloudflaredChoice = "file" | "managed" | "system";

export const CLOUDFLARED_CHOICE_LABELS: Readonly<Record<CloudflaredChoice, string>> = {
  file: "Choose a file…",
  managed: "Use the copy Varlo manages",
  system: "Use the one on this computer",
};

/** The items of the "Change" menu, in order. */
export function cloudflaredChoices(
  info: CloudflaredInfo | undefined,
  settings: Settings | undefined,
): CloudflaredChoice[] {
  const choices: CloudflaredChoice[] = ["file"];
  const chosen = chosenPath(settings);
  if (!(info?.source === "managed" && !chosen)) choices.push("managed");
  if (info?.system_path && info.source !== "system") choices.push("system");
  return choices;
}

/** Goes back to the copy the daemon manages, leaving the system copy first when it is preferred. */
export function switchToManagedCloudflared(client: QueryClient, settings: Settings | undefined): void {
  if (settings?.use_system_cloudflared) {
    saveSettingsAction(client, { use_system_cloudflared: false, cloudflared_path: undefined });
  }
  chooseCloudflaredAction(client, null);
}

export function switchToSystemCloudflared(client: QueryClient): void {
  saveSettingsAction(client, { use_system_cloudflared: true, cloudflared_path: undefined });
}

// ---- Automatic updates ----

/**
 * Writes the switch; turning it off also drops an update already downloaded in
 * the background, so quitting does not install it. That drop may fail unnoticed.
 */
export function setAutoInstallUpdates(client: QueryClient, on: boolean): void {
  saveSettingsAction(client, { auto_install_updates: on });
  if (!on) commands.updateDiscard().catch(() => {});
}

// ---- Open at login ----

const LAUNCH_AT_LOGIN_MUTATION_KEY = ["launch-at-login"] as const;

interface LoginItemContext {
  saved?: boolean;
}

/** Turns starting at login on or off; changes go out one at a time and the state is read again after each. */
export function setLaunchAtLogin(client: QueryClient, on: boolean): void {
  action<void, boolean, LoginItemContext>(client, {
    mutationKey: LAUNCH_AT_LOGIN_MUTATION_KEY,
    scope: { id: LAUNCH_AT_LOGIN_SCOPE },
    onMutate: async (next) => {
      await client.cancelQueries({ queryKey: queryKeys.launchAtLogin, exact: true });
      const saved = client.getQueryData<boolean>(queryKeys.launchAtLogin);
      client.setQueryData(queryKeys.launchAtLogin, next);
      return { saved };
    },
    mutationFn: (next) => (next ? enableLaunchAtLogin() : disableLaunchAtLogin()),
    onError: (error, _next, context) => {
      if (context?.saved !== undefined && otherwiseIdle(client, LAUNCH_AT_LOGIN_MUTATION_KEY))
        client.setQueryData(queryKeys.launchAtLogin, context.saved);
      reportError(error);
    },
    onSettled: () => client.invalidateQueries({ queryKey: queryKeys.launchAtLogin, exact: true }),
  }).mutate(on);
}
