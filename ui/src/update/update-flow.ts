// What the main window does about a newer version without being asked: one
// system notification per version, and the background download when the
// person lets updates install themselves.

import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { errorMessage, unwrap } from "../bindings/errors";
import { logError } from "../bindings/facilities";
import { commands } from "../bindings/generated";
import { queryKeys, settingsQuery, updateQuery } from "../cache/keys";
import { PREFERENCE_KEYS, readVersionPreference, writeVersionPreference } from "../prefs/preferences";

/**
 * Asks for the notification of `version` unless it was asked for already. The
 * version is remembered first, so a notification that fails is not repeated.
 */
export function notifyOnce(version: string): void {
  if (readVersionPreference(PREFERENCE_KEYS.updateNotified) === version) return;
  writeVersionPreference(PREFERENCE_KEYS.updateNotified, version);
  commands.updateNotify(version).catch(() => {});
}

/** Downloads the found version; a record that comes back replaces the cached one, a failure is only logged. */
export async function downloadInBackground(client: QueryClient): Promise<void> {
  try {
    const downloaded = await unwrap(commands.updateDownload());
    if (downloaded) client.setQueryData(queryKeys.update, downloaded);
  } catch (error) {
    await logError(`background update download failed: ${errorMessage(error)}`).catch(() => {});
  }
}

export function useUpdateFlow(): void {
  const client = useQueryClient();
  const update = useQuery(updateQuery()).data;
  const autoInstall = useQuery(settingsQuery()).data?.auto_install_updates === true;
  const version = update?.version;
  const downloaded = update?.downloaded;

  useEffect(() => {
    if (version !== undefined) notifyOnce(version);
  }, [version]);

  useEffect(() => {
    if (version !== undefined && downloaded === false && autoInstall) void downloadInBackground(client);
  }, [client, version, downloaded, autoInstall]);
}
