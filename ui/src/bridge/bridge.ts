// The one door between the page and the native side. The window shell injects
// `window.__VARLO__` before the page's own scripts run; nothing else in the page
// reads it, so tests swap the whole native side by installing a fake here.

/** One delivery of a native event, exactly as the shell hands it over. */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

/**
 * What the shell's injected script offers.
 * `invoke` resolves with the command's JSON result and rejects with the failure
 * as a plain JSON value (a `TunnelError` object or a text); only a broken
 * transport rejects with an `Error`.
 */
export interface NativeBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<Unlisten>;
  /** Tells the shell that the page shows its first screen. */
  shown(): void;
}

declare global {
  interface Window {
    __VARLO__?: NativeBridge;
  }
}

let installed: NativeBridge | undefined;

/** Replaces the native side (tests); `undefined` goes back to the injected one. */
export function setBridge(bridge: NativeBridge | undefined): void {
  installed = bridge;
}

function current(): NativeBridge {
  const bridge = installed ?? (typeof window === "undefined" ? undefined : window.__VARLO__);
  if (!bridge) {
    // An Error, not a value: the page runtime failed, not a command.
    throw new Error("the native bridge is not available");
  }
  return bridge;
}

/** Invokes a named native command with one arguments object. */
export function invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return current().invoke(cmd, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes to a named native event; answers the function that ends the subscription. */
export function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten> {
  try {
    return current().listen(event, handler as (event: BridgeEvent) => void);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Tells the shell that this window's page shows its first screen: the pages of
 * the windows that start hidden load after it, so that they do not compete with
 * it. Without a native side there is nobody to tell.
 */
export function reportShown(): void {
  try {
    current().shown();
  } catch {
    // Nothing to tell.
  }
}
