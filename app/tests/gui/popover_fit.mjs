// The popover fits its window to its content on the demo daemon: as sites are removed and created its X window keeps
// the frame's height, the list stops at 480 px and scrolls, and a popover resized behind the page's back while hidden
// fits its content again once it is opened and gains the focus. Each window hears only of its own focus changes.
//
// node popover_fit.mjs <debugging port> <path of ui/package.json> <artefacts> <popover X window> <tray icon's x>

import { execFileSync } from "node:child_process";
import { call, check, expectEqual, screenshotSettled, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage, artefacts, popoverWindow, iconX] = process.argv.slice(2);

const xwininfo = () => execFileSync("xwininfo", ["-id", popoverWindow], { encoding: "utf8" });
const windowHeight = () => Number(/^\s*Height:\s*(\d+)/m.exec(xwininfo())[1]);
const viewable = () => /Map State: IsViewable/.test(xwininfo());

// Clicks the tray icon until the popover shows, as click_until_popover does. Without a window manager nothing keeps
// the panel above the main window, which covers it once it comes forward: the panel is raised first.
async function openFromTray() {
  const panel = /Window id: (\S+)/.exec(execFileSync("xwininfo", ["-name", "panel"], { encoding: "utf8" }))[1];
  execFileSync("xdotool", ["windowraise", panel]);
  for (let tries = 0; tries < 10; tries++) {
    execFileSync("xdotool", ["mousemove", iconX, "15", "click", "1"]);
    try {
      return await until("the popover to show", viewable, 3);
    } catch {
      // the tray host may not have taken the click yet
    }
  }
  throw new Error("the popover did not open from the tray");
}

// Records the focus changes a page hears, in order.
const recordFocus = (page) =>
  page.evaluate(() => {
    window.__focus = [];
    return window.__VARLO__.listen("window-focus", (event) => window.__focus.push(event.payload)).then(() => true);
  });
const heardFocus = (page) => page.evaluate(() => window.__focus);

await withWindows(port, uiPackage, async ({ main, popover }) => {
  const rows = () => popover.evaluate(() => document.querySelectorAll(".popover-row").length);
  const frameHeight = () =>
    popover.evaluate(() => Math.ceil(document.querySelector(".popover-frame").getBoundingClientRect().height));
  // The window fits when its X window is exactly as tall as the frame; answers that height.
  const fitted = async () => {
    const height = await frameHeight();
    return windowHeight() === height ? height : 0;
  };
  const list = () =>
    popover.evaluate(() => {
      const area = document.querySelector(".popover-list");
      return { shown: area.clientHeight, content: area.scrollHeight };
    });

  await until("the demo's sites in the popover", async () => (await rows()) === 7, 60);
  const seven = await until("the window to fit seven sites", fitted);

  for (const id of ["docs.local", "old.example.net"])
    expectEqual(`removing ${id}`, await call(popover, "site_remove", { id }), { value: null });
  await until("two rows fewer", async () => (await rows()) === 5);
  const five = await until("the window to fit five sites", async () => {
    const height = await fitted();
    return height && height < seven ? height : 0;
  });
  check("five sites make a shorter window", five < seven, `${five} against ${seven}`);
  const fiveList = (await list()).shown;
  await screenshotSettled(popover, `${artefacts}/popover-five-sites.png`);

  for (let n = 1; n <= 16; n++) {
    const request = { kind: "local", name: `app-${n}`, target: String(4000 + n), auto_start: false };
    const created = await call(popover, "site_create", { request });
    check(`creating app-${n}`, created.value?.id === `app-${n}.local`, JSON.stringify(created));
  }
  await until("the new rows", async () => (await rows()) === 21, 30);
  const many = await until("the window to fit the longest list", async () => {
    const height = await fitted();
    return height > five ? height : 0;
  });
  const area = await list();
  expectEqual("the list stops at 480 px", area.shown, 480);
  check("the list scrolls", area.content > area.shown, JSON.stringify(area));
  // Header and entries keep their height: only the list grew, and by no more than up to its limit.
  expectEqual("the window holds the 480 px list and the rest", many, five - fiveList + 480);
  await screenshotSettled(popover, `${artefacts}/popover-many-sites.png`);

  // Hidden by handing over to the main window, then resized from outside while hidden: opened again, the popover hears
  // that it gained the focus and its window holds its content again.
  check("the popover hears its focus", await recordFocus(popover), "no subscription");
  check("the main window hears its focus", await recordFocus(main), "no subscription");
  expectEqual("handing over to the main window", await call(popover, "show_main_window", { to: null }), {
    value: null,
  });
  await until("the popover to hide", () => !viewable());
  await until("the main window to hear it gained the focus", async () => (await heardFocus(main)).includes(true));
  const popoverHeard = await heardFocus(popover);
  check("the popover hears nothing of the main window's focus", !popoverHeard.includes(true), JSON.stringify(popoverHeard));
  execFileSync("xdotool", ["windowsize", popoverWindow, "420", "150"]);
  await until("the hidden popover to take the size from outside", () => windowHeight() === 150);
  await openFromTray();
  await until("the popover to hear it gained the focus", async () => (await heardFocus(popover)).at(-1) === true);
  const back = await until("the window to fit again on gaining the focus", fitted);
  expectEqual("the refitted height", back, many);
});
