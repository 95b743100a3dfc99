// The opened popover in the app's own engine, on the demo daemon: a row under the real pointer takes its hover fill
// (the engine's own :hover), a row keeps that fill while its menu is open and the pointer is elsewhere, and axe-core
// finds nothing serious or critical beyond the palette's own contrast. Screenshots go into the artefact folder.
//
// node popover_look.mjs <debugging port> <path of ui/package.json> <artefacts> <popover X window> <tray icon's x>

import { execFileSync } from "node:child_process";
import { checkAccessibility, expectEqual, screenshotSettled, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage, artefacts, popoverWindow] = process.argv.slice(2);

const AT_REST = "rgba(0, 0, 0, 0)";
const MENUBAR_HOVER = "rgb(46, 46, 51)";

// The popover's top left corner on the screen.
const corner = () => {
  const info = execFileSync("xwininfo", ["-id", popoverWindow], { encoding: "utf8" });
  return ["X", "Y"].map((axis) => Number(new RegExp(`Absolute upper-left ${axis}:\\s*(-?\\d+)`).exec(info)[1]));
};

await withWindows(port, uiPackage, async ({ popover }) => {
  const shot = (name) => screenshotSettled(popover, `${artefacts}/${name}.png`);
  const count = (selector) => popover.evaluate((s) => document.querySelectorAll(s).length, selector);
  await until("the demo's sites in the popover", async () => (await count(".popover-row")) === 7, 60);
  const row = '.popover-row[data-site="myapp.local"]';
  const fill = () => popover.evaluate((s) => getComputedStyle(document.querySelector(s)).backgroundColor, row);
  // Moves the real pointer onto the middle of the element, or of its left part, on the screen.
  const pointAt = async (selector, from = 0.5) => {
    const box = await popover.evaluate((s) => JSON.parse(JSON.stringify(document.querySelector(s).getBoundingClientRect())), selector);
    const [x, y] = corner();
    const at = [Math.round(x + box.x + box.width * from), Math.round(y + box.y + box.height / 2)];
    execFileSync("xdotool", ["mousemove", ...at.map(String)]);
    return at;
  };

  await pointAt(".popover-header");
  await until("the row at rest", async () => (await fill()) === AT_REST);
  await checkAccessibility(popover, uiPackage, "popover");
  await pointAt(`${row} .popover-row-name`, 0.3);
  await until("the row's fill under the pointer", async () => (await fill()) === MENUBAR_HOVER);
  expectEqual("a row under the pointer", await fill(), MENUBAR_HOVER);
  await shot("popover-row-hover");
  await pointAt(".popover-header");
  await until("the row at rest again", async () => (await fill()) === AT_REST);

  await pointAt(`${row} [aria-label="More for myapp.local"]`);
  execFileSync("xdotool", ["click", "1"]);
  await until("the row's menu", async () => (await count('[role="menu"]')) === 1);
  await pointAt(".popover-header");
  expectEqual("a row with its menu open, the pointer elsewhere", await fill(), MENUBAR_HOVER);
  await checkAccessibility(popover, uiPackage, "popover: a row's menu");
  await shot("popover-row-menu-open");
  await popover.keyboard.press("Escape");
  await until("the menu closed", async () => (await count('[role="menu"]')) === 0);
  await until("the row at rest after its menu", async () => (await fill()) === AT_REST);
});
