// Short messages for the person. Each window's page has its own list (each page
// is its own script realm), so one manager per module is one per window.

import { Toast } from "@base-ui/react/toast";
import { logError } from "../bindings/facilities";

/** How long an ordinary toast stays; error toasts stay until dismissed. */
export const TOAST_TIMEOUT_MS = 5_000;
/** At most this many toasts show at once, the newest ones. */
export const TOAST_LIMIT = 3;

export const toastManager = Toast.createToastManager();

/** Shows a toast for five seconds; callers pass `tone: "success"` or nothing. */
export function toast(text: string, options: { tone?: "success" } = {}): string {
  return toastManager.add({ description: text, type: options.tone, timeout: TOAST_TIMEOUT_MS });
}

/**
 * Writes a failure to the app's log. A failed write is dropped: reporting it
 * would only produce another failure to report.
 */
export function logQuietly(text: string): void {
  logError(text).catch(() => {});
}

/** Shows an error toast that stays until dismissed, and logs the same text. */
export function errorToast(text: string): string {
  const id = toastManager.add({ description: text, type: "error", timeout: 0 });
  logQuietly(text);
  return id;
}
