// Log lines as the site detail shows them: merged without repeats, capped.

import type { QueryClient } from "@tanstack/react-query";
import type { LogLine } from "../bindings/generated";
import { LOG_TAIL, queryKeys } from "./keys";

/** How far back a repeat is recognised. */
const IDENTITY_WINDOW = 500;

/**
 * Appends the incoming lines that are not among the last 500 existing ones (nor
 * repeated within the incoming), keeping the last `cap`. Never sorts: `at` is
 * compared as the text received. A line is a repeat of another with the same
 * time, source and message.
 */
export function mergeLogLines(existing: readonly LogLine[], incoming: readonly LogLine[], cap: number): LogLine[] {
  // Keyed by the message itself, whose hash the engine works out once per text: a key joined from the three fields
  // would be a new copy of every line, hashed anew on each merge.
  const seen = new Map<string, LogLine[]>();
  const remember = (line: LogLine) => {
    const same = seen.get(line.message);
    if (same) same.push(line);
    else seen.set(line.message, [line]);
  };
  existing.slice(-IDENTITY_WINDOW).forEach(remember);
  const fresh = incoming.filter((line) => {
    if (seen.get(line.message)?.some((other) => other.at === line.at && other.source === line.source)) return false;
    remember(line);
    return true;
  });
  if (fresh.length === 0) return [...existing];
  const merged = [...existing, ...fresh];
  return merged.length > cap ? merged.slice(merged.length - cap) : merged;
}

/** Adds lines to their source's lines in one write, only when the detail has loaded them. */
export function appendLogLines(client: QueryClient, source: string, lines: readonly LogLine[]): void {
  client.setQueryData<LogLine[]>(queryKeys.logs(source), (existing) =>
    existing ? mergeLogLines(existing, lines, LOG_TAIL) : existing,
  );
}
