// The app's web engine never starts OpenGL, whatever the display offers: its GPU report has OpenGL switched off (not
// "unavailable", as when a driver was tried and refused), composites in software and names no GPU driver; both
// windows' pages render their routes.
//
// node software_drawing.mjs <debugging port> <path of ui/package.json>

import { expectEqual, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ browser, main, popover }) => {
  const session = await browser.target().createCDPSession();
  const { gpu } = await session.send("SystemInfo.getInfo");
  expectEqual("OpenGL", gpu.featureStatus.opengl, "disabled_off");
  expectEqual("compositing", gpu.featureStatus.gpu_compositing, "disabled_software");
  expectEqual("the GPU driver", gpu.devices.map((device) => device.driverVendor).join(""), "");
  for (const [page, route] of [
    [main, "main"],
    [popover, "menubar"],
  ]) {
    await until(`the ${route} route to render`, () =>
      page.evaluate((route) => document.querySelector(`[data-route="${route}"]`) !== null, route),
    );
  }
});
