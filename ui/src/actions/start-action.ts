// Starting an action: a change of the cache's own kind, which keeps running
// when the control that started it goes away, and never raises to its caller.

import { MutationObserver, type MutationOptions, type QueryClient } from "@tanstack/react-query";

export interface Action<TVariables> {
  mutate(variables: TVariables): void;
}

/** An action that each `mutate` starts anew; its failure ends in its own failure step. */
export function action<TData, TVariables, TContext>(
  client: QueryClient,
  options: MutationOptions<TData, Error, TVariables, TContext>,
): Action<TVariables> {
  return {
    mutate(variables) {
      new MutationObserver(client, options).mutate(variables).catch(() => {});
    },
  };
}
