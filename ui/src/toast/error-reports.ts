// Page-wide reports: whatever no code caught still reaches the app's log.

import { errorMessage, textOf } from "../bindings/errors";
import { logQuietly } from "./toasts";

/** Installs the two reports on a window; answers the function that removes them. */
export function installErrorReports(target: Window): () => void {
  const onError = (event: ErrorEvent) => {
    const message = event.error instanceof Error ? errorMessage(event.error) : event.message;
    logQuietly(`window error: ${message}`);
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    // The text form of the reason: "RpcError: <message>" for a failed command.
    logQuietly(`unhandled rejection: ${textOf(event.reason)}`);
  };
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  return () => {
    target.removeEventListener("error", onError);
    target.removeEventListener("unhandledrejection", onRejection);
  };
}
