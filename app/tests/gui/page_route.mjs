// Prints the route the page at <url> has rendered: the `data-route` marker of its root, or nothing yet.
// node page_route.mjs <debugging port> <path of ui/package.json> <url>

import { createRequire } from "node:module";

const [port, uiPackage, url] = process.argv.slice(2);
const puppeteer = createRequire(uiPackage)("puppeteer-core");
const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
try {
  const page = (await browser.pages()).find((candidate) => candidate.url() === url);
  const marker = () => document.querySelector("[data-route]")?.getAttribute("data-route");
  const route = page ? await page.evaluate(marker) : null;
  if (route) console.log(route);
} finally {
  await browser.disconnect();
}
