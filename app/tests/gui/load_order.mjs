// The popover, hidden at start, loads its page only after the main window's page has loaded: its navigation begins
// after the main page's load event ended, both read from the pages' own timelines on the wall clock.
//
// node load_order.mjs <debugging port> <path of ui/package.json>

import { check, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main, popover }) => {
  const timeline = (page) =>
    page.evaluate(() => {
      const navigation = performance.getEntriesByType("navigation")[0];
      return { began: performance.timeOrigin, loaded: performance.timeOrigin + (navigation?.loadEventEnd ?? 0) };
    });
  await until("the main page's load event", async () => (await timeline(main)).loaded > (await timeline(main)).began);
  const [shown, hidden] = [await timeline(main), await timeline(popover)];
  check(
    "the popover's page begins after the main page has loaded",
    hidden.began >= shown.loaded,
    `main loaded at ${shown.loaded}, popover began at ${hidden.began}`,
  );
});
