// Double-clicks the onboarding's drag strip of the main window with the real pointer, and waits until the shell has
// carried out what the page asked of it for the two presses.
//
// node window_maximize.mjs <debugging port> <path of ui/package.json> <main X window>

import { execFileSync } from "node:child_process";
import { call, expectEqual, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage, mainWindow] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main }) => {
  const box = await until("the onboarding's drag strip", () =>
    main.evaluate(() => {
      const strip = document.querySelector(".onboarding-drag");
      return strip && JSON.parse(JSON.stringify(strip.getBoundingClientRect()));
    }),
  60);
  // The presses the page receives, with their click counts.
  await main.evaluate(() => {
    window.__presses = [];
    document.addEventListener("mousedown", (event) => window.__presses.push(event.detail), true);
  });
  const info = execFileSync("xwininfo", ["-id", mainWindow], { encoding: "utf8" });
  const [left, top] = ["X", "Y"].map((axis) => Number(new RegExp(`Absolute upper-left ${axis}:\\s*(-?\\d+)`).exec(info)[1]));
  const at = [left + box.x + box.width / 2, top + box.y + box.height / 2].map((n) => String(Math.round(n)));
  execFileSync("xdotool", ["mousemove", ...at, "click", "--repeat", "2", "--delay", "80", "1"]);
  await until("both presses in the page", async () => (await main.evaluate(() => window.__presses.length)) === 2);
  expectEqual("the click counts of the presses", await main.evaluate(() => window.__presses), [1, 2]);
  // The shell answers the page's requests in the order they were made: once a later one is answered, the page's
  // move and maximise requests of the two presses have been carried out.
  expectEqual("a later request", (await call(main, "plugin:autostart|is_enabled", {})).failure, undefined);
});
