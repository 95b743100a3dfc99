// Loads the built page in headless Chromium under the app's content security
// policy, delivered as a meta element the way the embedding step writes it, and
// checks that both routes render with no policy violation and no page error.
// Needs a Chromium binary: CHROMIUM, or /usr/bin/chromium. Without one it says
// so and exits 0, since the check is optional on machines without a browser.

import { createHash } from "node:crypto";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const BASE_POLICY =
  "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self' ipc: http://varlo.invalid";
const ROUTES = [
  ["/", "main"],
  ["/menubar", "menubar"],
];
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };

const executable = process.env.CHROMIUM ?? "/usr/bin/chromium";
if (!existsSync(executable)) {
  console.log(`check-page: skipped, no Chromium at ${executable}`);
  process.exit(0);
}

const dist = fileURLToPath(new URL("../dist/", import.meta.url));
const assets = join(dist, "assets");
const hashes = readdirSync(assets)
  .filter((name) => name.endsWith(".js"))
  .map((name) => `'sha256-${createHash("sha256").update(readFileSync(join(assets, name))).digest("base64")}'`);
const policy = `${BASE_POLICY}; script-src 'self' ${hashes.join(" ")}`;
const document = readFileSync(join(dist, "index.html"), "utf8").replace(
  "<head>",
  `<head>\n    <meta http-equiv="Content-Security-Policy" content="${policy}">`,
);

const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://page").pathname));
  const file = join(dist, path);
  const isAsset = path.startsWith("/assets/") && file.startsWith(assets) && existsSync(file);
  response.setHeader("content-type", isAsset ? (TYPES[extname(file)] ?? "application/octet-stream") : TYPES[".html"]);
  response.end(isAsset ? readFileSync(file) : document);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await puppeteer.launch({
  executablePath: executable,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu"],
});
const problems = [];
try {
  for (const [path, route] of ROUTES) {
    const page = await browser.newPage();
    // Recorded by a script injected at document creation, as the shell injects its bridge.
    await page.evaluateOnNewDocument(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (event) =>
        window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
    });
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`${path}: console error: ${message.text()}`);
    });
    page.on("pageerror", (error) => problems.push(`${path}: page error: ${error.message}`));
    await page.goto(`${origin}${path}`, { waitUntil: "networkidle0" });
    const shown = await page.$eval("[data-route]", (element) => element.getAttribute("data-route")).catch(() => null);
    if (shown !== route) problems.push(`${path}: shows ${shown ?? "nothing"} instead of ${route}`);
    const violations = await page.evaluate(() => window.__violations);
    for (const violation of violations) problems.push(`${path}: policy violation: ${violation}`);
    const font = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    if (!font.startsWith('"Inter Variable"')) problems.push(`${path}: body font is ${font}`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}

if (problems.length > 0) {
  console.error(`check-page: ${problems.length} problem(s):\n  ${problems.join("\n  ")}`);
  process.exit(1);
}
console.log(`check-page: ${ROUTES.length} routes render under the policy with no violation`);
