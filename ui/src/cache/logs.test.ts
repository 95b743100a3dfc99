import { describe, expect, it } from "vitest";
import type { LogLine } from "../bindings/generated";
import { mergeLogLines } from "./logs";

const line = (message: string, at = "2026-01-01T00:00:00Z", source = "myapp"): LogLine => ({
  at,
  level: "info",
  source,
  message,
});
const lines = (count: number, from = 0) => Array.from({ length: count }, (_, i) => line(`line ${from + i}`));
const messages = (list: LogLine[]) => list.map((l) => l.message);

describe("mergeLogLines", () => {
  it.each<[string, LogLine[], LogLine[], number, string[]]>([
    ["appends new lines in order", [line("a")], [line("b"), line("c")], 50, ["a", "b", "c"]],
    ["drops a line already there", [line("a")], [line("a"), line("b")], 50, ["a", "b"]],
    ["drops repeats within the incoming", [], [line("a"), line("a")], 50, ["a"]],
    ["a different time is a different line", [line("a", "t1")], [line("a", "t2")], 50, ["a", "a"]],
    ["a different source is a different line", [line("a")], [line("a", undefined, "daemon")], 50, ["a", "a"]],
    ["never sorts", [line("late", "t9")], [line("early", "t1")], 50, ["late", "early"]],
    ["keeps the last cap lines", [], lines(51), 50, messages(lines(50, 1))],
    ["nothing new answers the same lines", [line("a"), line("b")], [line("b")], 50, ["a", "b"]],
  ])("%s", (_case, existing, incoming, cap, expected) => {
    expect(messages(mergeLogLines(existing, incoming, cap))).toEqual(expected);
  });

  it("recognises repeats among the last 500 lines only", () => {
    const existing = lines(501);
    // "line 0" is the 501st line from the end: outside the window, so it comes again.
    expect(messages(mergeLogLines(existing, [line("line 0"), line("line 1")], 1000)).slice(-1)).toEqual(["line 0"]);
    expect(mergeLogLines(existing, [line("line 0"), line("line 1")], 1000)).toHaveLength(502);
  });

  it("answers a new list, leaving the existing one alone", () => {
    const existing = [line("a")];
    const merged = mergeLogLines(existing, [line("a")], 50);
    expect(merged).toEqual(existing);
    expect(merged).not.toBe(existing);
  });
});
