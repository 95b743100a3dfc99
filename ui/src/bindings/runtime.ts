// The small runtime that the command and event bindings are written against.
// The bindings file (generated.ts) only names commands, arguments, results and
// events; how a call travels and how a failure is wrapped is decided here.

import { invoke, listen, type BridgeEvent, type Unlisten } from "../bridge/bridge";

/**
 * The answer of every command that can fail. `error` is whatever the native side
 * rejected with: a `TunnelError` object for command failures, a text for failures
 * the shell raises itself (unknown command, bad argument, refused permission).
 */
export type Result<T> = { status: "ok"; data: T } | { status: "error"; error: unknown };

export type Args = Record<string, unknown>;

/** Invokes a fallible command and wraps its outcome in the result envelope. */
export async function call<T>(cmd: string, args: Args): Promise<Result<T>> {
  try {
    return { status: "ok", data: (await invoke(cmd, args)) as T };
  } catch (failure) {
    // A failure of the page runtime itself (the bridge broke) is no command
    // answer; it keeps travelling as the exception it is.
    if (failure instanceof Error) throw failure;
    return { status: "error", error: failure };
  }
}

/** Invokes a command that answers its value directly; a failure rejects raw. */
export async function callPlain<T>(cmd: string, args: Args): Promise<T> {
  return (await invoke(cmd, args)) as T;
}

export type EventHandler<T> = (event: BridgeEvent<T>) => void;

/** A window as the event bindings name it. */
export interface WindowHandle {
  label: string;
}

export interface EventOperations<T> {
  /** Subscribes; answers the function that ends the subscription. */
  listen(handler: EventHandler<T>): Promise<Unlisten>;
  /** Like `listen`, but ends itself after the first delivery. */
  once(handler: EventHandler<T>): Promise<Unlisten>;
  /** Sends the event to every window. The page sends none of the app's events: the shell refuses them. */
  emit(payload: T): Promise<void>;
  /** Sends the event to the window with that label. */
  emitTo(target: string, payload: T): Promise<void>;
}

/** The four operations, and the same four bound to a window when called with its handle. */
export type EventBinding<T> = EventOperations<T> & ((window: WindowHandle) => EventOperations<T>);

function once<T>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  let delivered = false;
  let stopped = false;
  let unlisten: Unlisten | undefined;
  const stop = () => {
    if (stopped || !unlisten) return;
    stopped = true;
    unlisten();
  };
  return listen<T>(name, (event) => {
    if (delivered) return;
    delivered = true;
    stop();
    handler(event);
  }).then((answered) => {
    unlisten = answered;
    // The first delivery may have come before the subscription answered.
    if (delivered) stop();
    return () => {
      delivered = true;
      stop();
    };
  });
}

function operations<T>(name: string): EventOperations<T> {
  return {
    listen: (handler) => listen<T>(name, handler),
    once: (handler) => once(name, handler),
    emit: async (payload) => {
      await invoke("plugin:event|emit", { event: name, payload });
    },
    emitTo: async (target, payload) => {
      await invoke("plugin:event|emit_to", { target, event: name, payload });
    },
  };
}

export function eventBinding<T>(name: string): EventBinding<T> {
  // The shell delivers every event a page listens to whichever window it was
  // addressed to, so a window's operations are the page's own.
  const bound = (_window: WindowHandle) => operations<T>(name);
  return Object.assign(bound, operations<T>(name));
}
