// Shared pieces of the cache and action tests: a window's cache, the toasts
// it raises, and letting answers and timers run on virtual time.

import { QueryObserver, type QueryClient, type QueryKey, type QueryObserverOptions } from "@tanstack/react-query";
import { act } from "react";
import { vi } from "vitest";
import { createQueryClient } from "../cache/query-client";
import { toastManager } from "../toast/toasts";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";

/** A fresh cache with the page's defaults, mounted as the page root does (online and focus signals). */
export function makeClient(): QueryClient {
  const client = createQueryClient();
  client.mount();
  return client;
}

/** Ends a test's cache: its timers and its subscriptions to the window's signals. */
export function dropClient(client: QueryClient): void {
  client.clear();
  client.unmount();
}

/** Keeps a query in use, as a shown screen does; answers the function that stops using it. */
export function use<TData, TKey extends QueryKey>(
  client: QueryClient,
  options: QueryObserverOptions<TData, Error, TData, TData, TKey>,
): () => void {
  const observer = new QueryObserver(client, options);
  return observer.subscribe(() => {});
}

/** Runs every answer and timer due within `ms` of virtual time (fake timers must be on). */
export async function settle(ms = 0): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

/** As `settle`, a few rounds over, inside React's batching: answers, cache notifications and renders due now. */
export async function settleRendered(rounds = 5): Promise<void> {
  for (let round = 0; round < rounds; round++) await act(() => settle());
}

export interface RaisedToast {
  text: string;
  tone?: string;
}

/** Records the toasts raised from now on. */
export function recordToasts(): RaisedToast[] {
  const raised: RaisedToast[] = [];
  const add = toastManager.add.bind(toastManager);
  vi.spyOn(toastManager, "add").mockImplementation((options) => {
    raised.push({ text: String(options.description), ...(options.type && { tone: options.type }) });
    return add(options);
  });
  return raised;
}

export interface CacheTest {
  fake: FakeBridge;
  client: QueryClient;
  toasts: RaisedToast[];
}

/** Each cache test's start: virtual time, a fresh native side (its log answered), a mounted cache, a toast record. */
export function startCacheTest(): CacheTest {
  vi.useFakeTimers();
  const fake = installFakeBridge().answer("plugin:log|log", null);
  return { fake, client: makeClient(), toasts: recordToasts() };
}

export function endCacheTest(client: QueryClient): void {
  dropClient(client);
  vi.useRealTimers();
}
