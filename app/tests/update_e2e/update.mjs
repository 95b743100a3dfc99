// Drives the update from the main window's page: the check must find version B, then either the install starts
// (and the app ends for the installer, so no answer comes) or, for a tampered package, the install is refused.
//
// node update.mjs <debugging port> <path of ui/package.json> <install|tampered> <version B>

import { call, expectEqual, withWindows } from "../gui/bridge_lib.mjs";

const [port, uiPackage, mode, version] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main }) => {
  expectEqual("the check finds version B", await call(main, "update_check", {}), {
    value: { version, notes: null, downloaded: false },
  });
  if (mode === "install") {
    // The app ends once the installer runs: the call is left without an answer.
    await main.evaluate(() => {
      window.__VARLO__.invoke("update_install", {}).catch(() => {});
      return true;
    });
  } else {
    expectEqual("a tampered package is refused", await call(main, "update_install", {}), {
      failure: { code: "network", message: "The update could not be downloaded: The signature verification failed" },
      isError: false,
    });
  }
});
