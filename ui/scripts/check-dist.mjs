// Checks the built page against what its security policy allows: the document
// may load scripts only as external module files (no inline script, no inline
// event handler), and no built script may evaluate text as code. Checks it
// also against the engine it runs in, Qt WebEngine 6.4's Chromium 102: that
// engine drops a whole style rule over one selector it does not know, and a
// built-in it lacks fails only when the code runs.
// Run after `vite build` (node scripts/check-dist.mjs [built folder, by default
// dist]); exits non-zero after listing every finding.

import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const dist = process.argv[2] ?? fileURLToPath(new URL("../dist/", import.meta.url));
const html = readFileSync(join(dist, "index.html"), "utf8");
const findings = [];

const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)];
if (scripts.length === 0) findings.push("index.html loads no script");
for (const [, attributes, body] of scripts) {
  if (!/\bsrc=/.test(attributes)) findings.push(`inline script: ${body.slice(0, 60)}`);
  if (!/\btype="module"/.test(attributes)) findings.push(`script that is no module: ${attributes.trim()}`);
  if (body.trim() !== "") findings.push(`script element with a body: ${attributes.trim()}`);
}
if (/\son[a-z]+\s*=/i.test(html)) findings.push("inline event handler attribute in index.html");
if (/<style\b/i.test(html)) findings.push("inline style element in index.html");

// Style sheet features newer than Chromium 102, with the version that brought each.
const NEWER_CSS = [
  [/:has\(/, ":has()", 105],
  [/:(?:modal|popover-open|user-valid|user-invalid|open)\b/, "a newer state pseudo-class", 105],
  [/:state\(|:dir\(/, ":state() or :dir()", 120],
  [/:nth-(?:last-)?child\([^)]*\bof\b/, ":nth-child(… of …)", 111],
  [/::view-transition|::details-content|::scroll-marker/, "a newer pseudo-element", 111],
  [/@(?:container|scope|starting-style|position-try|view-transition)\b/, "a newer at-rule", 105],
  [/(?<![\w-])(?:\d*\.)?\d+(?:cq(?:w|h|i|b|min|max)|[dsl]v(?:w|h|i|b|min|max))\b/, "container or viewport unit", 105],
  [/(?<![\w-])(?:color-mix|light-dark|oklch|oklab|lab|lch|color|contrast-color)\(/, "a newer colour function", 111],
  [/(?<![\w-])(?:sin|cos|tan|asin|acos|atan|atan2|pow|sqrt|hypot|log|exp|abs|sign|round|mod|rem|calc-size|anchor|anchor-size)\(/, "a newer maths or anchor function", 111],
  [/@media[^{]*[<>]/, "media range syntax", 104],
  [/&/, "nesting (&)", 112],
];

// Built-ins newer than Chromium 102, as member calls (which no minifier renames).
const NEWER_BUILT_INS = [
  [/\.(?:toSorted|toReversed|toSpliced)\(/, "Array.prototype.toSorted/toReversed/toSpliced", 110],
  [/\.(?:isWellFormed|toWellFormed)\(/, "String.prototype.isWellFormed/toWellFormed", 111],
  [/\.(?:transferToFixedLength)\(|\bmaxByteLength\s*:/, "resizable ArrayBuffer", 111],
  [/\b(?:Object|Map)\.groupBy\(/, "Object.groupBy / Map.groupBy", 117],
  [/\bPromise\.withResolvers\(/, "Promise.withResolvers", 119],
  [/\bArray\.fromAsync\(/, "Array.fromAsync", 121],
  [/\.(?:union|intersection|symmetricDifference|isSubsetOf|isSupersetOf|isDisjointFrom)\(/, "Set methods", 122],
  [/\bIterator\.from\(|\.(?:values|keys|entries)\(\)\.(?:map|filter|take|drop|flatMap|reduce|toArray|forEach|some|every|find)\(/, "iterator helpers", 122],
  [/\bPromise\.try\(/, "Promise.try", 128],
  [/\bRegExp\.escape\(/, "RegExp.escape", 136],
  [/\bnew Float16Array\b|\bMath\.f16round\(/, "Float16Array", 135],
];

// Text that is no style syntax: comments, quoted strings and url() arguments.
const withoutLiterals = (css) =>
  css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/url\((?:"[^"]*"|'[^']*'|[^)]*)\)/g, "url()").replace(/"[^"]*"|'[^']*'/g, '""');

// Each match with a little of its surroundings, so a finding can be found in the built file.
function newerFeatures(file, text, table) {
  for (const [pattern, name, version] of table) {
    const match = pattern.exec(text);
    if (match) {
      const around = text.slice(Math.max(0, match.index - 40), match.index + match[0].length + 40);
      findings.push(`${file} uses ${name} (from Chromium ${version} on; the web view is 102): …${around}…`);
    }
  }
}

for (const file of readdirSync(join(dist, "assets")).filter((name) => /\.(?:css|js)$/.test(name))) {
  const text = readFileSync(join(dist, "assets", file), "utf8");
  if (file.endsWith(".css")) {
    newerFeatures(file, withoutLiterals(text), NEWER_CSS);
    continue;
  }
  if (/\bnew Function\s*\(|(?<![\w$.])eval\s*\(/.test(text)) findings.push(`${file} evaluates text as code`);
  newerFeatures(file, text, NEWER_BUILT_INS);
}

if (findings.length > 0) {
  console.error(`check-dist: ${findings.length} finding(s):\n  ${findings.join("\n  ")}`);
  process.exit(1);
}
console.log(
  `check-dist: index.html loads ${scripts.length} external module script(s); no inline script, no eval; ` +
    "nothing newer than Chromium 102 in the style sheet or the scripts",
);
