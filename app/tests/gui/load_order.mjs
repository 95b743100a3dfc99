// The popover, hidden at start, loads its page only after the main window's page has loaded and shown its first
// screen (the page marks "varlo-first-screen" and then tells the shell): its navigation begins after both, all read
// from the pages' own timelines on the wall clock. A first screen that takes longer than the shell waits for it after
// the load (3 s) no longer holds the popover back: on a loaded machine the popover may begin before it, though never
// before the wait has passed.
//
// node load_order.mjs <debugging port> <path of ui/package.json>

import { check, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage] = process.argv.slice(2);
// How long after its load the shell waits for the main page's first screen before it loads the others, less the 5 % a
// coarse Qt timer may fire early.
const FIRST_SCREEN_WAIT_MS = 3000 * 0.95;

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
    "the popover's page begins after the main page shows its first screen, or after the wait for it",
    hidden.began >= shown.firstScreen || hidden.began >= shown.loaded + FIRST_SCREEN_WAIT_MS,
    `main loaded at ${shown.loaded} and showed its first screen at ${shown.firstScreen}, popover began at ${hidden.began}`,
  );
});
