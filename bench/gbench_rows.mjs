// Turns the JSON output of a Google Benchmark program into the rows scripts/bench collects. Each row is given as
// "figure|benchmark|floor|floor benchmark|goal" ("-" for no floor or no goal); the value of a benchmark is the
// median of its repetitions (or its one run): its throughput when it counts bytes or items, else its time per
// iteration. The ratio is the figure's value over the floor's.
//
// node gbench_rows.mjs <benchmark JSON> <row>...

import { readFileSync } from "node:fs";

const [file, ...rows] = process.argv.slice(2);
const { benchmarks } = JSON.parse(readFileSync(file, "utf8"));

function measure(name) {
  const named = (run) => run.run_name === name || run.run_name.startsWith(`${name}/`);
  const runs = benchmarks.filter((run) => named(run) && !run.error_occurred);
  const run =
    runs.find((candidate) => candidate.run_type === "aggregate" && candidate.aggregate_name === "median") ??
    runs.find((candidate) => candidate.run_type === "iteration");
  if (!run) throw new Error(`no result for the benchmark ${name}`);
  if (run.bytes_per_second) return { value: run.bytes_per_second / 1e6, unit: "MB/s" };
  if (run.items_per_second) return { value: run.items_per_second, unit: "items/s" };
  return { value: run.real_time, unit: run.time_unit };
}

const shown = ({ value, unit }) => `${value >= 100 ? value.toFixed(0) : value.toPrecision(3)} ${unit}`;

for (const row of rows) {
  const [figure, name, floor, floorName, goal] = row.split("|");
  const own = measure(name);
  const base = floorName === "-" ? null : measure(floorName);
  const ratio = base ? (own.value / base.value).toFixed(2) : "-";
  console.log(["BENCH", figure, shown(own), floor, base ? shown(base) : "-", ratio, goal].join("\t"));
}
