// The three small bridges to the window shell that many screens use.

import { errorMessage } from "../bindings/errors";
import { openUrlFacility, writeClipboardText } from "../bindings/facilities";
import { withoutScheme } from "../presentation/site";
import { errorToast, toast } from "../toast/toasts";

/** Opens an address in the default browser; fails with the shell's error. */
export function openUrl(url: string): Promise<void> {
  return openUrlFacility(url);
}

/** Copies text and says so; a failure becomes a neutral toast, never an error to the caller. */
export async function copyText(text: string, label: string = withoutScheme(text)): Promise<void> {
  try {
    await writeClipboardText(text);
    toast(`Copied ${label}`, { tone: "success" });
  } catch (failure) {
    toast(`Could not copy: ${errorMessage(failure)}`);
  }
}

/** Shows a failure's message (never its hint) until dismissed, and logs it. */
export function reportError(error: unknown): void {
  errorToast(errorMessage(error));
}
