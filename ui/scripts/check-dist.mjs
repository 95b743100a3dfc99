// Checks the built page against what its security policy allows: the document
// may load scripts only as external module files (no inline script, no inline
// event handler), and no built script may evaluate text as code.
// Run after `vite build`; exits non-zero on the first finding.

import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const dist = fileURLToPath(new URL("../dist/", import.meta.url));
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

for (const file of readdirSync(join(dist, "assets")).filter((name) => name.endsWith(".js"))) {
  const code = readFileSync(join(dist, "assets", file), "utf8");
  if (/\bnew Function\s*\(|(?<![\w$.])eval\s*\(/.test(code)) findings.push(`${file} evaluates text as code`);
}

if (findings.length > 0) {
  console.error(`check-dist: ${findings.length} finding(s):\n  ${findings.join("\n  ")}`);
  process.exit(1);
}
console.log(`check-dist: index.html loads ${scripts.length} external module script(s); no inline script, no eval`);
