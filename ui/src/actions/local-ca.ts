// Trusting the daemon's local certificate authority, or removing it, shared by
// every screen that offers it; each screen shows the outcome its own way.

import type { QueryClient } from "@tanstack/react-query";
import { unwrap } from "../bindings/errors";
import { commands, type LocalCa } from "../bindings/generated";
import { queryKeys } from "../cache/keys";

/** Has this computer trust (or stop trusting) the local certificate; the answered record goes into the cache. */
export async function changeLocalCaTrust(client: QueryClient, trust: boolean): Promise<LocalCa> {
  const answer = await unwrap(trust ? commands.localCaTrust() : commands.localCaRemove());
  client.setQueryData(queryKeys.localCa, answer);
  return answer;
}
