// Which cloudflared the first step offers and what its Continue does.

import type { QueryClient } from "@tanstack/react-query";
import { installCloudflaredAction } from "../actions/daemon-actions";
import { saveSettingsAction } from "../actions/settings-actions";
import type { CloudflaredInfo, Settings } from "../bindings/generated";

export type CloudflaredChoice = "system" | "download";

/**
 * The person's choice, else the copy on this computer when one was found and
 * Varlo's own copy is not the one in use, else the download (also while the
 * information has not loaded).
 */
export function choiceInForce(
  chosen: CloudflaredChoice | undefined,
  info: CloudflaredInfo | undefined,
): CloudflaredChoice {
  if (chosen) return chosen;
  return info?.system_path && info.source !== "managed" ? "system" : "download";
}

/** Starts what the choice needs and returns at once; each change reports its own failure. */
export function applyCloudflaredChoice(
  client: QueryClient,
  choice: CloudflaredChoice,
  info: CloudflaredInfo | undefined,
  settings: Settings | undefined,
): void {
  if (choice === "system") {
    if (settings?.use_system_cloudflared !== true) saveSettingsAction(client, { use_system_cloudflared: true });
    return;
  }
  if (settings?.use_system_cloudflared === true) saveSettingsAction(client, { use_system_cloudflared: false });
  // The download then runs in the background, shown by the main window's banner.
  if (info?.source !== "managed") installCloudflaredAction(client);
}
