// Log lines as the site detail shows them: merged without repeats, capped.

import type { QueryClient } from "@tanstack/react-query";
import type { LogLine } from "../bindings/generated";
import { LOG_TAIL, queryKeys } from "./keys";

/** How far back a repeat is recognised. */
const IDENTITY_WINDOW = 500;

const identity = (line: LogLine) => `${line.at}\u0000${line.source}\u0000${line.message}`;

/**
 * Appends the incoming lines that are not among the last 500 existing ones (nor
 * repeated within the incoming), keeping the last `cap`. Never sorts: `at` is
 * compared as the text received.
 */
export function mergeLogLines(existing: readonly LogLine[], incoming: readonly LogLine[], cap: number): LogLine[] {
  const seen = new Set(existing.slice(-IDENTITY_WINDOW).map(identity));
  const fresh = incoming.filter((line) => {
    const key = identity(line);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  if (fresh.length === 0) return [...existing];
  const merged = [...existing, ...fresh];
  return merged.length > cap ? merged.slice(merged.length - cap) : merged;
}

/** Adds a line to its source's lines, only when the detail has loaded them. */
export function appendLogLine(client: QueryClient, line: LogLine): void {
  client.setQueryData<LogLine[]>(queryKeys.logs(line.source), (lines) =>
    lines ? mergeLogLines(lines, [line], LOG_TAIL) : lines,
  );
}
