// Window-shell facilities the page calls directly, outside the app's own commands.

import { invoke, listen, type BridgeEvent, type Unlisten } from "../bridge/bridge";

/** The logging facility's level Error (Trace 1, Debug 2, Info 3, Warn 4, Error 5). */
export const LOG_LEVEL_ERROR = 5;

export async function isLaunchAtLoginEnabled(): Promise<boolean> {
  return (await invoke("plugin:autostart|is_enabled", {})) === true;
}

export async function enableLaunchAtLogin(): Promise<void> {
  await invoke("plugin:autostart|enable", {});
}

export async function disableLaunchAtLogin(): Promise<void> {
  await invoke("plugin:autostart|disable", {});
}

/**
 * Picks the caller's frame out of a stack text: the first line names the error,
 * the next ones are `logError` itself and then whoever called it.
 */
export function callerLocation(stack: string | undefined, depth = 2): string | undefined {
  const frame = stack?.split("\n").filter((line) => /^\s*at\s/.test(line))[depth - 1];
  return frame?.trim().replace(/^at\s+/, "");
}

/** Writes one record at level Error into the app's log, beside the native side's records. */
export async function logError(message: string): Promise<void> {
  const location = callerLocation(new Error().stack);
  await invoke("plugin:log|log", { level: LOG_LEVEL_ERROR, message, location: location ?? null });
}

/** Asks the desktop's default handler to open an address. */
export async function openUrlFacility(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

/** Writes text to the clipboard. */
export async function writeClipboardText(text: string): Promise<void> {
  await invoke("plugin:clipboard-manager|write_text", { text });
}

/** Lets the window system move this window with the pointer while the pressed button is held. */
export async function startDragging(): Promise<void> {
  await invoke("plugin:window|start_dragging", {});
}

/** Maximises this window, or gives it back its size when it is maximised. */
export async function toggleMaximize(): Promise<void> {
  await invoke("plugin:window|internal_toggle_maximize", {});
}

/** Asks the shell to give this window a size in logical pixels. */
export async function setWindowSize(width: number, height: number): Promise<void> {
  await invoke("plugin:window|set_size", { value: { Logical: { width, height } } });
}

/** The shell's event telling this window's page that the window gained (true) or lost (false) the focus. */
export const WINDOW_FOCUS_EVENT = "window-focus";

/** The window this page runs in. */
export interface CurrentWindow {
  /** Asks the shell to give this window a size in logical pixels. */
  setSize(width: number, height: number): Promise<void>;
  /** Subscribes to this window's focus changes; the payload is true when it gained the focus. */
  onFocusChanged(handler: (event: BridgeEvent<boolean>) => void): Promise<Unlisten>;
}

/**
 * The window this page runs in. The shell sends each window its own focus changes alone, so
 * listening here hears no other window's.
 */
export function getCurrentWindow(): CurrentWindow {
  return {
    setSize: setWindowSize,
    onFocusChanged: (handler) => listen<boolean>(WINDOW_FOCUS_EVENT, handler),
  };
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The native save dialog; answers the chosen path, or null when the person cancelled. */
export async function saveFileDialog(options: { defaultPath?: string; filters?: FileFilter[] }): Promise<string | null> {
  return (await invoke("plugin:dialog|save", { options })) as string | null;
}

/** Writes bytes to the file the save dialog chose last (the only file the shell lets the page write). */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke("plugin:fs|write_file", { path, data: Array.from(data) });
}

/** The native open dialog for one file or folder; answers the chosen path, or null when the person cancelled. */
export async function openFileDialog(options: {
  title?: string;
  directory?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}): Promise<string | null> {
  return (await invoke("plugin:dialog|open", { options: { ...options, multiple: false } })) as string | null;
}
