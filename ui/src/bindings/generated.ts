// Bindings of the native command and event surface.
//
// WRITTEN BY varlo_gen_bindings FROM THE NATIVE REGISTRY: DO NOT EDIT. After changing
// a command, an event or a record, run `cmake --build --preset dev --target update_bindings`;
// the test registry.bindings_drift fails while this file differs from what the registry gives.
//
//   - one exported interface or type alias per record the commands and events reach,
//     named as the native record, with the wire's snake-case member names; optional
//     protocol members are `?:` (left out on the wire), nullable members of the app's
//     own records are `T | null` (always present on the wire);
//   - `commands`: one member per command, in registry order, named in lower camel
//     case, taking the page arguments in declaration order and passing them
//     unchanged under their snake-case names; fallible commands go through `call`
//     (answering `Result<T>`), plain ones and those without result through
//     `callPlain`;
//   - `events`: one member per event, in registry order, made by `eventBinding`.
// Hand-written helpers that use these (errors, facilities) live beside it.

import { call, callPlain, eventBinding, type Result } from "./runtime";

// ---- Records -------------------------------------------------------------

export type AccountHealth = "connected" | "needs_scope" | "token_revoked" | "unknown";

export interface AddKey {
  name: string;
  /** Only ever sent to the daemon, stored in the OS keychain, never returned. */
  token: string;
}

export interface AgentSkill {
  target: SkillTarget;
  label: string;
  state: SkillState;
  path: string;
}

export interface ApiKey {
  name: string;
  added_at: string;
  accounts: CloudflareAccount[];
  health: AccountHealth;
  missing: Permission[];
}

/** A version newer than this one, from the signed manifest. */
export interface AvailableUpdate {
  version: string;
  /** The release notes in the manifest, when there are any. */
  notes: string | null;
  /** Already downloaded in the background: it installs when Varlo quits. */
  downloaded: boolean;
}

export type CheckStatus = "ok" | "warn" | "error";

export interface CliInstall {
  state: CliState;
  link: string | null;
  target: string | null;
}

export type CliState = "installed" | "not_installed" | "other_binary" | "unsupported";

export interface ClientInfo {
  kind: ClientKind;
  /** Free-form caller label, for example the agent named in `VARLO_CLIENT`. */
  name?: string;
}

/** Which surface issued an action. Sent once per connection in the handshake. */
export type ClientKind = "desktop" | "cli" | "daemon";

/** One Cloudflare account a profile's token can reach. A token may reach several. */
export interface CloudflareAccount {
  id: string;
  name: string;
  zone_count: number;
  tunnel_count: number;
  /** Permissions the token lacks in this account. */
  missing: Permission[];
}

/** A Cloudflare account, by id and name. */
export interface CloudflareAccountRef {
  id: string;
  name: string;
}

export interface CloudflaredInfo {
  source: CloudflaredSource;
  path?: string;
  version?: string;
  /** A system binary found on this machine, even when the managed one is in use. */
  system_path?: string;
  system_version?: string;
  below_minimum: boolean;
  update_available?: string;
}

export type CloudflaredSource = "managed" | "system" | "missing";

export type ConnectionState = "connected" | "connecting" | "down";

export interface CreateSite {
  kind: SiteKind;
  /** Local: the name before `.local`. Domain: the full hostname. Quick: unused. */
  name?: string;
  /** A bare port (`3000`), `host:port`, or a URL such as `https://127.0.0.1:8443`. */
  target: string;
  auto_start: boolean;
}

/** Connection to the daemon changed. The UI shows the "Daemon not running" banner on `down`. */
export interface DaemonConnection {
  state: ConnectionState;
  error: string | null;
}

/** One push event from the daemon's `subscribe_events`. */
export type DaemonEvent = Event;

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

export interface DoctorCheck {
  status: CheckStatus;
  label: string;
  hint?: string;
}

export interface DoctorReport {
  checks: DoctorCheck[];
}

/** Zones of one Cloudflare account, through the first key that opens it. */
export interface DomainGroup {
  account: CloudflareAccountRef;
  key: string;
  zones: Zone[];
}

export interface DownloadProgress {
  downloaded: number;
  total?: number;
}

/** Which build this is. The Mac App Store edition hides what its sandbox does not allow. */
export type Edition = "direct" | "app_store";

/**
 * Stable machine-readable error codes. Shared by the CLI (`--json`, exit codes), MCP tool
 * results and the desktop app. Codes are only ever added.
 */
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

/** One line from a `logs_follow` subscription. */
export interface FollowedLog {
  follow: number;
  line: LogLine;
}

export interface ListeningPort {
  port: number;
  process?: string;
}

export interface LocalCa {
  /** The local certificate authority exists on disk. */
  created: boolean;
  /** This computer trusts it, so `https://myapp.local` opens without a certificate warning. */
  trusted: boolean;
  cert_path?: string;
  /** Ports the proxy listens on (80 and 443 when allowed). */
  http_port?: number;
  https_port?: number;
  /** Address phones on this Wi-Fi reach. */
  lan_ip?: string;
}

export type LogLevel = "debug" | "info" | "warn" | "error";

export interface LogLine {
  at: string;
  level: LogLevel;
  /** Tunnel name, or `daemon`. */
  source: string;
  /** Already redacted: tokens and JWTs never leave the daemon. */
  message: string;
}

export interface LogQuery {
  /** Tunnel name or `daemon`; all sources when absent. */
  source?: string;
  /** Minimum level. */
  level?: LogLevel;
  /** Case-insensitive substring. */
  contains?: string;
  /** Newest N lines. */
  tail?: number;
}

/** Asks the main window to navigate to an app route (from the tray or the menu bar popover). */
export interface Navigate {
  to: string;
}

export type Permission = "tunnel_edit" | "dns_edit" | "zone_read" | "account_settings_read";

/** Renames a saved key; its token moves to the new name inside the keychain. */
export interface RenameKey {
  from: string;
  to: string;
}

export interface Settings {
  /** System notification when a site stops working. */
  notify_on_down: boolean;
  /** Prefer a system cloudflared over the managed one. */
  use_system_cloudflared: boolean;
  /** A specific cloudflared to run instead (Settings › cloudflared › Change). */
  cloudflared_path?: string;
  /**
   * "Share anonymous usage counts": at most one ping a day with coarse counters and no
   * identifier. On unless turned off.
   */
  usage_counts: boolean;
  /**
   * "Install updates automatically" (direct download of the desktop app): download a new
   * version in the background and install it when the app quits. Off unless turned on;
   * otherwise the app only offers updates.
   */
  auto_install_updates: boolean;
}

/**
 * The optional product-updates sign-up. Sent only when the person submits the form, never
 * with usage counts.
 */
export interface SignupRequest {
  name: string;
  email: string;
  /** The consent wording exactly as the form showed it. */
  consent_text: string;
}

export interface Site {
  /** Stable id: the hostname for local and domain sites, a generated name for quick ones. */
  id: string;
  kind: SiteKind;
  /** Hostname people open, once known (quick sites get theirs when they start). */
  address?: string;
  /** Openable URLs, https first. */
  urls: string[];
  /** Target server, for example `http://127.0.0.1:3000`. */
  target: string;
  status: SiteStatus;
  /** The on/off switch: whether the site should be served. */
  enabled: boolean;
  /** Comes back when the daemon starts (at login). */
  auto_start: boolean;
  /** Cloudflare account of a domain site. */
  account?: CloudflareAccountRef;
  /** API key that reaches that account. */
  key?: string;
  started_at?: string;
  problem?: TunnelProblem;
  started_by: ClientInfo;
  /** Requests served since the site started. */
  requests: number;
}

export type SiteKind = "local" | "quick" | "domain";

export type SiteStatus = "starting" | "running" | "stopped" | "app_not_running" | "failed" | "rate_limited";

export type SkillState = "installed" | "outdated" | "detected_not_installed" | "not_detected";

/** Agent tools that load skills from a folder in the user's home. */
export type SkillTarget = "claude_code" | "codex" | "cursor" | "moldry";

export interface TargetCheck {
  reachable: boolean;
  message: string;
}

export interface TokenCheck {
  account_id: string;
  account_name: string;
  zones: Zone[];
  present: Permission[];
  missing: Permission[];
  accounts: CloudflareAccount[];
}

/** The one error type every daemon method returns. */
export interface TunnelError {
  code: ErrorCode;
  message: string;
  /** Next action for a person, for example `varlo keys add`. */
  hint?: string;
  /** API key (or Cloudflare account) the error concerns, if any. */
  account?: string;
}

export interface TunnelProblem {
  code: ErrorCode;
  message: string;
  retry_at?: string;
}

/** How much of the update Update has downloaded so far. */
export type UpdateProgress = DownloadProgress;

/** "Update to <version>…" in the tray menu: the main window runs its Update button. */
export interface UpdateRequested {
  version: string;
}

export interface UpdateSite {
  target?: string;
  auto_start?: boolean;
}

export interface Zone {
  id: string;
  name: string;
  /** Cloudflare account name. */
  account: string;
  /** Cloudflare account id. */
  account_id: string;
}

// ---- Commands, in registry order -----------------------------------------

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
  /** Starts the daemon with the bundled `varlo` and connects; progress arrives as `DaemonConnection`. */
  daemonStart: () => call<null>("daemon_start", {}),
  revealDaemonLogs: () => call<null>("reveal_daemon_logs", {}),
  openFolder: (path: string) => call<null>("open_folder", { path }),
  /** Starts a `subscribe_logs` relay; lines arrive as `FollowedLog` events tagged with the returned id. */
  logsFollow: (query: LogQuery) => call<number>("logs_follow", { query }),
  logsUnfollow: (follow: number) => callPlain<null>("logs_unfollow", { follow }),
  /** Shows and focuses the main window, optionally navigating it to an app route. */
  showMainWindow: (to: string | null) => callPlain<null>("show_main_window", { to }),
  /** Quit from the menu bar popover: same as Quit in the tray menu. */
  quitApp: () => callPlain<null>("quit_app", {}),
  cliStatus: () => callPlain<CliInstall>("cli_status", {}),
  /** Links the bundled `varlo` onto PATH (macOS asks for an administrator password once). */
  cliInstall: () => call<CliInstall>("cli_install", {}),
  cliUninstall: () => call<CliInstall>("cli_uninstall", {}),
  /** Looks for a newer version without downloading it. `None` when this one is current. */
  updateCheck: () => call<AvailableUpdate | null>("update_check", {}),
  /**
   * "Install updates automatically": downloads the version the last check found, in the
   * background. It then installs when Varlo quits, or from "Restart to Update".
   */
  updateDownload: () => call<AvailableUpdate | null>("update_download", {}),
  /**
   * "Update": downloads the version the last check found (progress arrives as `UpdateProgress`)
   * unless it is downloaded already, stops every site as quitting does, installs it (the updater
   * checks its signature) and starts the new version. On failure the sites come back and the
   * error says what went wrong; pressing Update again retries.
   */
  updateInstall: () => call<null>("update_install", {}),
  /** One system notification for a newly found version; the window remembers which it showed. */
  updateNotify: (version: string) => callPlain<null>("update_notify", { version }),
  /** Drops a background download (the person turned automatic installs off). */
  updateDiscard: () => callPlain<null>("update_discard", {}),
};

export type Commands = typeof commands;
export type { Result };

// ---- Events, in registry order -------------------------------------------

export const events = {
  daemonConnection: eventBinding<DaemonConnection>("daemon-connection"),
  daemonEvent: eventBinding<DaemonEvent>("daemon-event"),
  followedLog: eventBinding<FollowedLog>("followed-log"),
  navigate: eventBinding<Navigate>("navigate"),
  updateProgress: eventBinding<UpdateProgress>("update-progress"),
  updateRequested: eventBinding<UpdateRequested>("update-requested"),
};
