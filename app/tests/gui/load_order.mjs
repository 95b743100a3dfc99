// The popover, hidden at start, loads its page only after the main window's page has loaded and shown its first
// screen (the page marks "varlo-first-screen" and then tells the shell): its navigation begins after both, all read
// from the pages' own timelines on the wall clock.
//
// node load_order.mjs <debugging port> <path of ui/package.json>

import { check, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main, popover }) => {
  const timeline = (page) =>
    page.evaluate(() => {
      const navigation = performance.getEntriesByType("navigation")[0];
      const firstScreen = performance.getEntriesByName("varlo-first-screen", "mark")[0];
      return {
        began: performance.timeOrigin,
        loaded: performance.timeOrigin + (navigation?.loadEventEnd ?? 0),
        firstScreen: firstScreen && performance.timeOrigin + firstScreen.startTime,
      };
    });
  await until("the main page's load event", async () => (await timeline(main)).loaded > (await timeline(main)).began);
  await until("the main page's first screen", async () => (await timeline(main)).firstScreen !== undefined);
  const [shown, hidden] = [await timeline(main), await timeline(popover)];
  check(
    "the popover's page begins after the main page has loaded",
    hidden.began >= shown.loaded,
    `main loaded at ${shown.loaded}, popover began at ${hidden.began}`,
  );
  check(
    "the popover's page begins after the main page shows its first screen",
    hidden.began >= shown.firstScreen,
    `main showed its first screen at ${shown.firstScreen}, popover began at ${hidden.began}`,
  );
});
