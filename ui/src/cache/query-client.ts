// Each window's cache of what the page shows from the native side. TanStack
// Query does the storing, sharing of fetches, freshness, offline holding and
// serial scopes; this file only sets the defaults the page relies on.

import { notifyManager, QueryClient } from "@tanstack/react-query";
import { errorCode } from "../bindings/errors";

/** A query is fresh this long after its last fetch or direct write. */
export const FRESH_MS = 30_000;
/** An entry no screen has used for this long is dropped. */
export const UNUSED_MS = 5 * 60_000;
/** The one retry of a failed fetch comes this much later. */
export const RETRY_DELAY_MS = 1_000;

/**
 * One retry, except when the daemon is down: asking again a second later
 * cannot help, and the move to "connected" fetches everything anew anyway.
 */
export function retryFetch(failureCount: number, error: unknown): boolean {
  return failureCount < 1 && errorCode(error) !== "daemon_down";
}

/**
 * The cache tells its screens of a write at the end of the task that made it,
 * together with every other write of that task: a burst of daemon events,
 * written one by one in one task, redraws the screens once. (Left alone, each
 * write would get a timer of its own, and a render between them.)
 */
export function notifyAtEndOfTask(callback: () => void): void {
  queueMicrotask(callback);
}

export function createQueryClient(): QueryClient {
  notifyManager.setScheduler(notifyAtEndOfTask);
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: FRESH_MS,
        gcTime: UNUSED_MS,
        // Focus never fetches; the web view's online and offline signals hold and
        // resume fetches and changes (the library's "online" network mode).
        refetchOnWindowFocus: false,
        networkMode: "online",
        retry: retryFetch,
        retryDelay: RETRY_DELAY_MS,
      },
      mutations: { retry: false, networkMode: "online" },
    },
  });
}
