// A scripted native side for page tests: per-command handlers, calls held until
// the test answers them (in any order), pushed events, and a record of every
// call and every open listener.

import { setBridge, type BridgeEvent, type NativeBridge, type Unlisten } from "../bridge/bridge";

type Args = Record<string, unknown>;

/** Answers a call: return a value to resolve, throw a value to reject, or return a promise. */
export type CommandHandler = (args: Args) => unknown;

export interface RecordedCall {
  cmd: string;
  args: Args;
}

export interface HeldCall extends RecordedCall {
  resolve(value: unknown): void;
  reject(failure: unknown): void;
}

interface Listener {
  id: number;
  event: string;
  handler: (event: BridgeEvent) => void;
}

export class FakeBridge implements NativeBridge {
  /** Every invocation, in order. */
  readonly calls: RecordedCall[] = [];
  /** How often the page reported that it shows its first screen. */
  shownReports = 0;
  /** Invocations of held commands that the test has not answered yet. */
  readonly held: HeldCall[] = [];

  private readonly handlers = new Map<string, CommandHandler>();
  private readonly holding = new Set<string>();
  private readonly listeners = new Map<number, Listener>();
  private nextListenerId = 1;
  private heldSubscriptions: (() => void)[] | undefined;

  /** Sets how a command answers from now on. */
  handle(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Answers a command with a fixed value. */
  answer(cmd: string, value: unknown): this {
    return this.handle(cmd, () => value);
  }

  /** Rejects a command with a fixed failure value. */
  fail(cmd: string, failure: unknown): this {
    return this.handle(cmd, () => {
      throw failure;
    });
  }

  /** Keeps calls of a command pending until the test answers them through `held`. */
  hold(cmd: string): this {
    this.holding.add(cmd);
    return this;
  }

  /** Takes the oldest held call of a command. */
  take(cmd: string): HeldCall {
    const index = this.held.findIndex((call) => call.cmd === cmd);
    if (index < 0) throw new Error(`no held call of ${cmd}`);
    return this.held.splice(index, 1)[0]!;
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  invoke(cmd: string, args: Args): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (this.holding.has(cmd)) {
      return new Promise((resolve, reject) => this.held.push({ cmd, args, resolve, reject }));
    }
    const handler = this.handlers.get(cmd);
    // The shell answers an unknown command with a text, not an error object.
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(handler(args));
    } catch (failure) {
      return Promise.reject(failure);
    }
  }

  shown(): void {
    this.shownReports += 1;
  }

  listen(event: string, handler: (event: BridgeEvent) => void): Promise<Unlisten> {
    const id = this.nextListenerId++;
    this.listeners.set(id, { id, event, handler });
    const stop = () => {
      this.listeners.delete(id);
    };
    if (!this.heldSubscriptions) return Promise.resolve(stop);
    const held = this.heldSubscriptions;
    return new Promise((resolve) => held.push(() => resolve(stop)));
  }

  /** Subscriptions from now on are open at once but answer their stop function only on `releaseSubscriptions`. */
  holdSubscriptions(): this {
    this.heldSubscriptions = [];
    return this;
  }

  /** Answers every held subscription's stop function, oldest first; later ones answer at once again. */
  releaseSubscriptions(): void {
    const held = this.heldSubscriptions ?? [];
    this.heldSubscriptions = undefined;
    for (const answer of held) answer();
  }

  /** Delivers an event to every open listener of its name; answers how many got it. */
  emit(event: string, payload: unknown): number {
    const targets = [...this.listeners.values()].filter((listener) => listener.event === event);
    for (const listener of targets) listener.handler({ event, id: listener.id, payload });
    return targets.length;
  }

  /** Open listeners, of one event or of all. */
  openListeners(event?: string): number {
    return [...this.listeners.values()].filter((listener) => event === undefined || listener.event === event).length;
  }
}

/** Installs a fresh fake as the page's native side; `uninstallFakeBridge` removes it. */
export function installFakeBridge(): FakeBridge {
  const fake = new FakeBridge();
  setBridge(fake);
  return fake;
}

export function uninstallFakeBridge(): void {
  setBridge(undefined);
}
