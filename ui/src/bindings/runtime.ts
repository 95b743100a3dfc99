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

export interface EventBinding<T> {
  /** Subscribes; answers the function that ends the subscription. */
  listen(handler: EventHandler<T>): Promise<Unlisten>;
  /** Like `listen`, but ends itself after the first delivery. */
  once(handler: EventHandler<T>): Promise<Unlisten>;
}

export function eventBinding<T>(name: string): EventBinding<T> {
  return {
    listen: (handler) => listen<T>(name, handler),
    async once(handler) {
      let delivered = false;
      let unlisten: Unlisten | undefined;
      let stopped = false;
      const stop = () => {
        if (stopped || !unlisten) return;
        stopped = true;
        unlisten();
      };
      unlisten = await listen<T>(name, (event) => {
        if (delivered) return;
        delivered = true;
        stop();
        handler(event);
      });
      // The first delivery may have come before the subscription answered.
      if (delivered) stop();
      return () => {
        delivered = true;
        stop();
      };
    },
  };
}
