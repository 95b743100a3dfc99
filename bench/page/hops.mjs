// The table of hops of a page's call, for bench/page: where the time of one call goes, from the page's invoke to its
// continuation, for a call to the daemon (settings_get) and for the page echo (app_edition).
//
// The page's marks (performance.mark, read from the engine's trace, whose clock is CLOCK_MONOTONIC) and the stamps
// the app and the demo daemon take when VARLO_BENCH_HOPS names a folder (varlo_rpc/hop_stamps.hpp) share one clock,
// so each stamp is given to the call whose page marks enclose it. A call whose window holds a stamp more than once
// (another call of the app's own, an event read by the client) is left out and counted.
//
// As a module: `recordCalls(page, count)` makes the calls with the marks and returns them. As a program:
//   node hops.mjs <calls.json> <app.tsv> <daemon.tsv>   prints the table

import { readFileSync } from "node:fs";

export const COMMANDS = { daemon: "settings_get", echo: "app_edition" };

// Runs in the page: the bridge script's send and its handling of each message, marked where the script meets the
// channel's transport, and `count` calls of each command, each marked before its invoke and at its continuation.
function pageCalls(commands, count) {
  const transport = qt.webChannelTransport;
  if (!transport.__hopsMarked) {
    const send = transport.send.bind(transport);
    const onmessage = transport.onmessage;
    if (typeof onmessage !== "function") throw new Error("the channel's transport has no message handler");
    transport.send = (message) => {
      performance.mark("bridge_send");
      send(message);
    };
    transport.onmessage = (message) => {
      performance.mark("bridge_received");
      onmessage(message);
      performance.mark("bridge_handled");
    };
    transport.__hopsMarked = true;
  }
  const bridge = window.__VARLO__;
  return (async () => {
    for (const [kind, cmd] of Object.entries(commands)) {
      for (let i = 0; i < count; i += 1) {
        performance.mark(`page_invoke ${kind}`);
        await bridge.invoke(cmd, {});
        performance.mark("page_continuation");
        performance.clearMarks();
      }
    }
  })();
}

const PAGE_MARKS = new Set(["bridge_send", "bridge_received", "bridge_handled", "page_continuation"]);

// Makes the calls while the engine traces the page's marks; the marks in order, as [name, microseconds].
export async function recordCalls(page, count) {
  await page.tracing.start({ categories: ["blink.user_timing"] });
  let trace;
  try {
    await page.evaluate(pageCalls, COMMANDS, count);
  } finally {
    trace = await page.tracing.stop();
  }
  const marks = JSON.parse(Buffer.from(trace).toString("utf8")).traceEvents
    .filter((e) => e.cat === "blink.user_timing" && (PAGE_MARKS.has(e.name) || e.name.startsWith("page_invoke ")))
    .map((e) => [e.name, e.ts])
    .sort((a, b) => a[1] - b[1]);
  // Five marks at least for each call.
  if (marks.length < 2 * count * 5) throw new Error(`the trace holds ${marks.length} page marks for ${2 * count} calls`);
  return marks;
}

// The calls of the page's marks: each with its kind and its marks by name, in microseconds.
function callsOf(marks) {
  const calls = [];
  let call;
  for (const [name, ts] of marks) {
    if (name.startsWith("page_invoke ")) {
      call = { kind: name.slice("page_invoke ".length), at: { page_invoke: ts }, stamps: new Map() };
      calls.push(call);
    } else if (call) {
      // The answer is the last message the bridge handles before the continuation; a batch of events may come
      // before it.
      call.at[name] = ts;
      if (name === "page_continuation") call = undefined;
    }
  }
  return calls.filter((c) => c.at.page_continuation !== undefined && c.at.bridge_send !== undefined);
}

function readStamps(path) {
  return readFileSync(path, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [ns, , hop] = line.split("\t");
      return [hop, Number(BigInt(ns) / 1000n) + Number(BigInt(ns) % 1000n) / 1000];
    })
    .sort((a, b) => a[1] - b[1]);
}

// Gives each stamp to the call whose window holds it; a call with a stamp twice is spoilt. The end of the answer's
// emit is left out: it may come after the page has gone on to its next call.
function attach(calls, stamps) {
  let c = 0;
  for (const [hop, us] of stamps) {
    if (hop === "answer_emitted") continue;
    while (c < calls.length && calls[c].at.page_continuation < us) c += 1;
    if (c === calls.length) break;
    const call = calls[c];
    if (us < call.at.page_invoke) continue;
    if (call.stamps.has(hop)) call.spoilt = true;
    call.stamps.set(hop, us);
  }
}

// The way of each kind of call, hop by hop: [from, to, what the hop is]. Both come in and go out the same way.
const IN = [
  ["page_invoke", "bridge_send", "page: invoke to the bridge script's send"],
  ["bridge_send", "bridge_slot", "engine: page to the web channel on the main thread"],
  ["bridge_slot", "dispatched", "main: web channel to the dispatcher"],
];
const OUT = [
  ["post_main", "main_resumed", "post back to the main thread"],
  ["main_resumed", "answer_emit", "main: waiting events sent first"],
  ["answer_emit", "bridge_received", "channel and engine: the answer to the page"],
  ["bridge_received", "bridge_handled", "page: the bridge script's resolve"],
  ["bridge_handled", "page_continuation", "page: the caller's continuation"],
];
const WAYS = {
  daemon: [
    ...IN,
    ["dispatched", "task_started", "post to the runtime's worker"],
    ["task_started", "client_call", "worker: arguments, the daemon's client"],
    ["client_call", "on_strand", "worker to the connection's strand"],
    ["on_strand", "client_write", "strand: the request written"],
    ["client_write", "daemon_read", "socket: request to the daemon's read"],
    ["daemon_read", "daemon_answer", "daemon: its answer"],
    ["daemon_answer", "client_read", "socket: answer to the client's read"],
    ["client_read", "call_resumed", "strand: the waiting call resumed"],
    ["call_resumed", "call_returned", "strand back to the calling worker"],
    ["call_returned", "task_answered", "worker: the answer"],
    ["task_answered", "post_main", "worker: the bridge's answer handed over"],
    ...OUT,
  ],
  echo: [...IN, ["dispatched", "post_main", "main: the answer at once"], ...OUT],
};

function percentile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

// How long the main thread stays in the answer's emit: from each "answer_emit" to the "answer_emitted" after it.
function emitTimes(stamps) {
  const spans = [];
  let start;
  for (const [hop, us] of stamps) {
    if (hop === "answer_emit") start = us;
    else if (hop === "answer_emitted" && start !== undefined) {
      spans.push(us - start);
      start = undefined;
    }
  }
  return spans.sort((a, b) => a - b);
}

export function hopTable(calls, stamps) {
  const lines = [];
  for (const [kind, way] of Object.entries(WAYS)) {
    const ofKind = calls.filter((c) => c.kind === kind);
    const at = (c, hop) => c.at[hop] ?? c.stamps.get(hop);
    // Every stamp of the way once, in the way's order (a stamp of another call in between spoils that).
    const complete = ofKind.filter(
      (c) => !c.spoilt && way.every(([from, to]) => at(c, from) !== undefined && at(c, to) >= at(c, from) - 1),
    );
    if (complete.length === 0) throw new Error(`no ${kind} call has every stamp of its way in order`);
    lines.push(`hops of a page call, ${kind} (${COMMANDS[kind]}): ${complete.length} of ${ofKind.length} calls with each stamp once, in order`);
    const rows = [];
    const sumP50 = { value: 0 };
    for (const [from, to, what] of [...way, ["page_invoke", "page_continuation", "the whole call"]]) {
      const spans = complete.map((c) => at(c, to) - at(c, from)).sort((a, b) => a - b);
      const p50 = percentile(spans, 0.5);
      if (from !== "page_invoke" || to !== "page_continuation") sumP50.value += p50;
      rows.push([`${from} -> ${to}`, what, p50.toFixed(0), percentile(spans, 0.99).toFixed(0)]);
    }
    rows.push(["", "sum of the hops' p50", sumP50.value.toFixed(0), ""]);
    const width = [0, 1, 2, 3].map((i) => Math.max(...rows.map((r) => r[i].length), ["hop", "", "p50 us", "p99 us"][i].length));
    const pad = (r) => `  ${r[0].padEnd(width[0])}  ${r[1].padEnd(width[1])}  ${r[2].padStart(width[2])}  ${r[3].padStart(width[3])}`;
    lines.push(pad(["hop", "", "p50 us", "p99 us"]), ...rows.map(pad));
  }
  const emits = emitTimes(stamps);
  lines.push(
    `the main thread inside the answer's emit (the channel's message built and handed to the engine), all calls: ` +
      `p50 ${percentile(emits, 0.5).toFixed(0)} us, p99 ${percentile(emits, 0.99).toFixed(0)} us`,
  );
  return lines.join("\n");
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [callsPath, appPath, daemonPath] = process.argv.slice(2);
  const calls = callsOf(JSON.parse(readFileSync(callsPath, "utf8")));
  const stamps = [...readStamps(appPath), ...readStamps(daemonPath)].sort((a, b) => a[1] - b[1]);
  attach(calls, stamps);
  console.log(hopTable(calls, stamps));
}
