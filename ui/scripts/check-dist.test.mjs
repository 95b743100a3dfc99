// The built page's check, run as the build runs it on small built folders: a
// page that passes, and the same page with one file per newer feature, each of
// which the check must name once.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

const script = join(import.meta.dirname, "check-dist.mjs");
const page = '<!doctype html><html><head><script type="module" crossorigin src="/assets/index.js"></script></head></html>';
let folder;

afterEach(() => rmSync(folder, { recursive: true, force: true }));

/** Runs the check on a built folder holding the page and `files`; answers its exit code and output. */
function check(files) {
  folder = mkdtempSync(join(tmpdir(), "check-dist-"));
  mkdirSync(join(folder, "assets"));
  writeFileSync(join(folder, "index.html"), page);
  writeFileSync(join(folder, "assets", "index.js"), "export const a = [3, 1].slice().sort().at(-1);");
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, "assets", name), text);
  try {
    return { code: 0, output: execFileSync(process.execPath, [script, folder], { encoding: "utf8", stdio: "pipe" }) };
  } catch (failure) {
    return { code: failure.status, output: `${failure.stdout}${failure.stderr}` };
  }
}

describe("check-dist against the web view's engine", () => {
  it("passes a page that Chromium 102 understands whole", () => {
    const css = [
      ".row:hover,.row[data-popup-within]{background-color:var(--menubar-hover)}",
      ':is(.a,.b):where(.c)>.d:not(.e):focus-visible{outline:2px solid #1677ff;content:"a & b :has("}',
      "@media (hover:hover) and (min-width:600px){.f{width:min(calc(100% - 32px),600px);height:100vh}}",
      "@layer base{.g{background:url(/assets/a.svg?x=1&y=2) rgb(0 0 0/45%)}}",
    ].join("");
    const js = "const x=[1,2].findLast(y=>y>0),z=structuredClone({a:1}),w=Object.hasOwn(z,'a'),v=[1].at(-1);";
    const run = check({ "index.css": css, "more.js": js, "font.woff2": "\u0000:has(&" });
    expect(run).toEqual({ code: 0, output: expect.stringContaining("nothing newer than Chromium 102") });
  });

  const newer = [
    ["css", ".popover-row:has([data-popup-open]){color:red}", ":has()"],
    ["css", "@container side (min-width:400px){.a{color:red}}", "a newer at-rule"],
    ["css", ".a{width:50cqw}", "container or viewport unit"],
    ["css", ".a{height:100dvh}", "container or viewport unit"],
    ["css", ".a{color:color-mix(in srgb,red,blue)}", "a newer colour function"],
    ["css", ".a{color:oklch(70% .1 200)}", "a newer colour function"],
    ["css", ".a{&:hover{color:red}}", "nesting (&)"],
    ["css", "@media (width>=600px){.a{color:red}}", "media range syntax"],
    ["css", "li:nth-child(2 of .x){color:red}", ":nth-child(… of …)"],
    ["css", "dialog:modal{color:red}", "a newer state pseudo-class"],
    ["js", "const a=b.toSorted((x,y)=>x-y);", "Array.prototype.toSorted/toReversed/toSpliced"],
    ["js", "const a=Object.groupBy(b,c=>c.k);", "Object.groupBy / Map.groupBy"],
    ["js", "const{promise:a,resolve:b}=Promise.withResolvers();", "Promise.withResolvers"],
    ["js", "const a=s.isWellFormed();", "String.prototype.isWellFormed/toWellFormed"],
    ["js", "const a=await Array.fromAsync(b);", "Array.fromAsync"],
    ["js", "const a=s.union(t);", "Set methods"],
    ["js", "const a=m.values().map(f).toArray();", "iterator helpers"],
  ];

  it("fails on each feature newer than Chromium 102, naming it once", () => {
    const run = check(Object.fromEntries(newer.map(([kind, text], index) => [`case-${index}.${kind}`, text])));
    expect(run.code).toBe(1);
    const named = (index) => run.output.split("\n").filter((line) => line.includes(`case-${index}.`));
    newer.forEach(([kind, , name], index) =>
      expect(named(index)).toEqual([expect.stringContaining(`case-${index}.${kind} uses ${name} (from Chromium`)]),
    );
  });
});
