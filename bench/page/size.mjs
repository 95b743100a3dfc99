// The built page's size for bench/page/run: the entry script, what the page loads at start with it (the modules
// index.html preloads and everything they import), and every other chunk, raw and gzipped; and whether every screen
// and dialog the page imports on demand is a chunk of its own that loads only then.
//
//   node size.mjs <ui folder>
//
// Exits 1, saying why, when the page was not built or a screen would load at start.

import { readFileSync, readdirSync } from "node:fs";
import { basename, join } from "node:path";
import { gzipSync } from "node:zlib";

const ui = process.argv[2];
const dist = join(ui, "dist");
const KB = 1024;
// The entry's size before the screens came, and what it may grow to.
const BEFORE = { raw: 364, gzip: 118 };
const GOAL = { raw: 380, gzip: 125 };

function bench(figure, value, floorName, floorValue, ratio, goal) {
  console.log(["BENCH", figure, value, floorName, floorValue, ratio, goal].join("\t"));
}

function walk(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? walk(join(folder, entry.name)) : [join(folder, entry.name)],
  );
}

let html;
try {
  html = readFileSync(join(dist, "index.html"), "utf8");
} catch {
  console.error(`bench/page: no built page in ${dist} (build the app first)`);
  process.exit(1);
}

const size = (file) => {
  const bytes = readFileSync(join(dist, file));
  return { raw: bytes.length / KB, gzip: gzipSync(bytes, { level: 9 }).length / KB };
};
const kb = (value) => `${value.toFixed(1)} KB`;
const scripts = walk(join(dist, "assets"))
  .filter((file) => file.endsWith(".js"))
  .map((file) => file.slice(dist.length + 1));

// A chunk's static imports (rollup writes them as `import{…}from"./x.js"` or `import"./x.js"`) and its on-demand ones.
const staticImports = (file) =>
  [...readFileSync(join(dist, file), "utf8").matchAll(/\bimport\s*(?:[^"'()]*?\bfrom\s*)?["']\.\/([^"']+\.js)["']/g)].map(
    ([, name]) => `assets/${name}`,
  );

const entry = html.match(/<script\b[^>]*\bsrc="\/([^"]+\.js)"/)?.[1];
if (!entry) {
  console.error("bench/page: index.html names no entry script");
  process.exit(1);
}
const preloaded = [...html.matchAll(/<link\b[^>]*rel="modulepreload"[^>]*href="\/([^"]+\.js)"/g)].map(([, f]) => f);
const atStart = new Set();
for (const pending = [entry, ...preloaded]; pending.length > 0; ) {
  const file = pending.pop();
  if (atStart.has(file)) continue;
  atStart.add(file);
  pending.push(...staticImports(file));
}

const entrySize = size(entry);
const startSize = [...atStart].map(size).reduce((a, b) => ({ raw: a.raw + b.raw, gzip: a.gzip + b.gzip }));
// Goals are on the ratio to the size before the screens: the growth they may bring.
const goal = (kind) => `<= ${(GOAL[kind] / BEFORE[kind]).toFixed(3)}`;
for (const kind of ["raw", "gzip"]) {
  const name = kind === "raw" ? "raw" : "gzipped";
  const floor = ["entry before the screens", `${BEFORE[kind]} KB`];
  const ratio = (value) => (value / BEFORE[kind]).toFixed(3);
  bench(`entry script ${name} (${basename(entry)}; goal ${GOAL[kind]} KB)`, kb(entrySize[kind]), ...floor, ratio(entrySize[kind]), goal(kind));
  bench(
    `loaded at start ${name} (entry and the ${atStart.size - 1} chunks it preloads or imports)`,
    kb(startSize[kind]),
    ...floor,
    ratio(startSize[kind]),
    "-",
  );
}
for (const file of scripts.filter((f) => f !== entry).sort()) {
  const { raw, gzip } = size(file);
  const when = atStart.has(file) ? "at start" : "on demand";
  bench(`chunk ${basename(file)} (${when}) raw / gzipped`, `${kb(raw)} / ${kb(gzip)}`, "-", "-", "-", "-");
}

// Every module the sources import on demand must have become a chunk of its own outside the start.
function sources(folder) {
  return walk(folder).filter((file) => /\.tsx?$/.test(file) && !/\.test\.tsx?$/.test(file) && !file.includes("/test/"));
}
const onDemand = new Set(
  sources(join(ui, "src")).flatMap((file) =>
    [...readFileSync(file, "utf8").matchAll(/\bimport\(\s*["']([^"']+)["']\s*\)/g)].map(([, spec]) => basename(spec)),
  ),
);
const missing = [...onDemand].filter(
  (name) => !scripts.some((file) => basename(file).startsWith(`${name}-`) && !atStart.has(file)),
);
bench(
  "screens and dialogs loaded on demand",
  `${onDemand.size - missing.length} of ${onDemand.size}`,
  "-",
  "-",
  "-",
  "all",
);
if (missing.length > 0) {
  console.error(`bench/page: loaded at start or not a chunk of their own: ${missing.join(", ")}`);
  process.exit(1);
}
