// Bindings of the native command and event surface.
//
// THIS FILE IS WRITTEN BY HAND FOR NOW AND WILL BE REPLACED BY THE OUTPUT OF THE
// NATIVE REGISTRY'S GENERATOR. Keep its shape so that the generated file drops in:
//   - one exported interface or type alias per record the commands and events
//     reach, named as the native record, with the wire's snake-case member names;
//     optional protocol members are `?:` (left out on the wire), nullable members
//     of the app's own records are `T | null` (always present on the wire);
//   - `commands`: one member per command, in registry order, named in lower camel
//     case, taking the page arguments in declaration order and passing them
//     unchanged under their snake-case names; fallible commands go through `call`
//     (answering `Result<T>`), plain ones and those without result through
//     `callPlain`;
//   - `events`: one member per event, in registry order, made by `eventBinding`.
// Hand-written helpers that use these (errors, facilities) live beside it.

import { call, callPlain, eventBinding, type Result } from "./runtime";

// ---- Errors ---------------------------------------------------------------

export type ErrorCode =
  | "usage"
  | "not_found"
  | "already_exists"
  | "daemon_down"
  | "token_revoked"
  | "missing_permission"
  | "no_account"
  | "conflict"
  | "cloudflared_missing"
  | "cloudflared"
  | "rate_limited"
  | "origin_unreachable"
  | "network"
  | "cloudflare_api"
  | "internal";

export interface TunnelError {
  code: ErrorCode;
  message: string;
  hint?: string;
  account?: string;
}

// ---- Clients and accounts -------------------------------------------------

export type ClientKind = "desktop" | "cli" | "daemon";

export interface ClientInfo {
  kind: ClientKind;
  name?: string;
}

export interface CloudflareAccountRef {
  id: string;
  name: string;
}

// ---- Sites ----------------------------------------------------------------

export type SiteKind = "local" | "quick" | "domain";

export type SiteStatus = "starting" | "running" | "stopped" | "app_not_running" | "failed" | "rate_limited";

export interface TunnelProblem {
  code: ErrorCode;
  message: string;
  retry_at?: string;
}

export interface Site {
  id: string;
  kind: SiteKind;
  address?: string;
  urls: string[];
  target: string;
  status: SiteStatus;
  enabled: boolean;
  auto_start: boolean;
  account?: CloudflareAccountRef;
  key?: string;
  started_at?: string;
  problem?: TunnelProblem;
  started_by: ClientInfo;
  requests: number;
}

export interface CreateSite {
  kind: SiteKind;
  name?: string;
  target: string;
  auto_start: boolean;
}

export interface UpdateSite {
  target?: string;
  auto_start?: boolean;
}

export interface TargetCheck {
  reachable: boolean;
  message: string;
}

// ---- API keys and domains -------------------------------------------------

export type Permission = "tunnel_edit" | "dns_edit" | "zone_read" | "account_settings_read";

export type AccountHealth = "connected" | "needs_scope" | "token_revoked" | "unknown";

export interface CloudflareAccount {
  id: string;
  name: string;
  zone_count: number;
  tunnel_count: number;
  missing: Permission[];
}

export interface ApiKey {
  name: string;
  added_at: string;
  accounts: CloudflareAccount[];
  health: AccountHealth;
  missing: Permission[];
}

export interface AddKey {
  name: string;
  token: string;
}

export interface RenameKey {
  from: string;
  to: string;
}

export interface Zone {
  id: string;
  name: string;
  account: string;
  account_id: string;
}

export interface DomainGroup {
  account: CloudflareAccountRef;
  key: string;
  zones: Zone[];
}

export interface TokenCheck {
  account_id: string;
  account_name: string;
  zones: Zone[];
  present: Permission[];
  missing: Permission[];
  accounts: CloudflareAccount[];
}

// ---- Daemon, cloudflared, settings ----------------------------------------

export type CloudflaredSource = "managed" | "system" | "missing";

export interface CloudflaredInfo {
  source: CloudflaredSource;
  path?: string;
  version?: string;
  system_path?: string;
  system_version?: string;
  below_minimum: boolean;
  update_available?: string;
}

export interface DaemonStatus {
  protocol_version: number;
  version: string;
  pid: number;
  started_at: string;
  socket: string;
  cloudflared: CloudflaredInfo;
  sites_running: number;
  sites_stopped: number;
  sites_failed: number;
  clients: ClientInfo[];
  online: boolean;
}

export interface ListeningPort {
  port: number;
  process?: string;
}

export type CheckStatus = "ok" | "warn" | "error";

export interface DoctorCheck {
  status: CheckStatus;
  label: string;
  hint?: string;
}

export interface DoctorReport {
  checks: DoctorCheck[];
}

export interface Settings {
  notify_on_down: boolean;
  use_system_cloudflared: boolean;
  cloudflared_path?: string;
  usage_counts: boolean;
  auto_install_updates: boolean;
}

export interface SignupRequest {
  name: string;
  email: string;
  consent_text: string;
}

export interface LocalCa {
  created: boolean;
  trusted: boolean;
  cert_path?: string;
  http_port?: number;
  https_port?: number;
  lan_ip?: string;
}

export type SkillTarget = "claude_code" | "codex" | "cursor" | "moldry";

export type SkillState = "installed" | "outdated" | "detected_not_installed" | "not_detected";

export interface AgentSkill {
  target: SkillTarget;
  label: string;
  state: SkillState;
  path: string;
}

// ---- Logs and progress ----------------------------------------------------

export type LogLevel = "debug" | "info" | "warn" | "error";

export interface LogLine {
  at: string;
  level: LogLevel;
  source: string;
  message: string;
}

export interface LogQuery {
  source?: string;
  level?: LogLevel;
  contains?: string;
  tail?: number;
}

export interface DownloadProgress {
  downloaded: number;
  total?: number;
}

// ---- Daemon push events ---------------------------------------------------

export type Event =
  | { type: "site_changed"; data: Site }
  | { type: "site_removed"; data: { id: string } }
  | { type: "log"; data: LogLine }
  | { type: "download_progress"; data: DownloadProgress }
  | { type: "cloudflared_changed"; data: CloudflaredInfo }
  | { type: "keys_changed" }
  | { type: "settings_changed"; data: Settings }
  | { type: "local_ca_changed"; data: LocalCa }
  | { type: "action"; data: { by: ClientInfo; description: string } }
  | { type: "online"; data: { online: boolean } }
  | { type: "daemon_stopping" };

// ---- The app's own records ------------------------------------------------

export interface Navigate {
  to: string;
}

export interface AvailableUpdate {
  version: string;
  notes: string | null;
  downloaded: boolean;
}

export type Edition = "direct" | "app_store";

export type UpdateProgress = DownloadProgress;

export type ConnectionState = "connected" | "connecting" | "down";

export interface UpdateRequested {
  version: string;
}

export interface DaemonConnection {
  state: ConnectionState;
  error: string | null;
}

export type CliState = "installed" | "not_installed" | "other_binary" | "unsupported";

export type DaemonEvent = Event;

export interface CliInstall {
  state: CliState;
  link: string | null;
  target: string | null;
}

export interface FollowedLog {
  follow: number;
  line: LogLine;
}

// ---- Commands, in registry order ------------------------------------------

export const commands = {
  status: () => call<DaemonStatus>("status", {}),
  shutdown: () => call<null>("shutdown", {}),
  doctor: () => call<DoctorReport>("doctor", {}),
  settingsGet: () => call<Settings>("settings_get", {}),
  settingsSet: (settings: Settings) => call<Settings>("settings_set", { settings }),
  portsListening: () => call<ListeningPort[]>("ports_listening", {}),
  signup: (request: SignupRequest) => call<null>("signup", { request }),
  cloudflaredInfo: () => call<CloudflaredInfo>("cloudflared_info", {}),
  cloudflaredInstall: () => call<CloudflaredInfo>("cloudflared_install", {}),
  cloudflaredUse: (path: string | null) => call<CloudflaredInfo>("cloudflared_use", { path }),
  sites: () => call<Site[]>("sites", {}),
  site: (id: string) => call<Site>("site", { id }),
  siteCreate: (request: CreateSite) => call<Site>("site_create", { request }),
  siteUpdate: (id: string, update: UpdateSite) => call<Site>("site_update", { id, update }),
  siteStart: (id: string) => call<Site>("site_start", { id }),
  siteStop: (id: string) => call<Site>("site_stop", { id }),
  siteRemove: (id: string) => call<null>("site_remove", { id }),
  testTarget: (target: string) => call<TargetCheck>("test_target", { target }),
  logs: (query: LogQuery) => call<LogLine[]>("logs", { query }),
  keys: () => call<ApiKey[]>("keys", {}),
  keyVerify: (token: string) => call<TokenCheck>("key_verify", { token }),
  keyAdd: (request: AddKey) => call<ApiKey>("key_add", { request }),
  keyReplace: (request: AddKey) => call<ApiKey>("key_replace", { request }),
  keyRename: (request: RenameKey) => call<ApiKey>("key_rename", { request }),
  keyRemove: (name: string) => call<null>("key_remove", { name }),
  domains: () => call<DomainGroup[]>("domains", {}),
  localCa: () => call<LocalCa>("local_ca", {}),
  localCaTrust: () => call<LocalCa>("local_ca_trust", {}),
  localCaRemove: () => call<LocalCa>("local_ca_remove", {}),
  skills: () => call<AgentSkill[]>("skills", {}),
  skillText: () => call<string>("skill_text", {}),
  skillInstall: (target: SkillTarget) => call<AgentSkill>("skill_install", { target }),
  skillRemove: (target: SkillTarget) => call<AgentSkill>("skill_remove", { target }),
  appEdition: () => callPlain<Edition>("app_edition", {}),
  daemonConnection: () => callPlain<DaemonConnection>("daemon_connection", {}),
  daemonStart: () => call<null>("daemon_start", {}),
  revealDaemonLogs: () => call<null>("reveal_daemon_logs", {}),
  openFolder: (path: string) => call<null>("open_folder", { path }),
  logsFollow: (query: LogQuery) => call<number>("logs_follow", { query }),
  logsUnfollow: (follow: number) => callPlain<null>("logs_unfollow", { follow }),
  showMainWindow: (to: string | null) => callPlain<null>("show_main_window", { to }),
  quitApp: () => callPlain<null>("quit_app", {}),
  cliStatus: () => callPlain<CliInstall>("cli_status", {}),
  cliInstall: () => call<CliInstall>("cli_install", {}),
  cliUninstall: () => call<CliInstall>("cli_uninstall", {}),
  updateCheck: () => call<AvailableUpdate | null>("update_check", {}),
  updateDownload: () => call<AvailableUpdate | null>("update_download", {}),
  updateInstall: () => call<null>("update_install", {}),
  updateNotify: (version: string) => callPlain<null>("update_notify", { version }),
  updateDiscard: () => callPlain<null>("update_discard", {}),
};

export type Commands = typeof commands;
export type { Result };

// ---- Events, in registry order --------------------------------------------

export const events = {
  daemonConnection: eventBinding<DaemonConnection>("daemon-connection"),
  daemonEvent: eventBinding<DaemonEvent>("daemon-event"),
  followedLog: eventBinding<FollowedLog>("followed-log"),
  navigate: eventBinding<Navigate>("navigate"),
  updateProgress: eventBinding<UpdateProgress>("update-progress"),
  updateRequested: eventBinding<UpdateRequested>("update-requested"),
};
