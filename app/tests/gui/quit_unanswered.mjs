// Quits from the popover's page once the daemon is connected; the answer comes at once, before the daemon is asked.
//
// node quit_unanswered.mjs <debugging port> <path of ui/package.json>

import { writeFileSync } from "node:fs";

import { call, expectEqual, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage, quitFile] = process.argv.slice(2);

await withWindows(port, uiPackage, async ({ main, popover }) => {
  await until(
    "the supervisor to connect",
    async () => (await call(main, "daemon_connection", {})).value?.state === "connected",
    40,
  );
  // The moment of the quit, in the clock the shell script reads (nanoseconds since the epoch).
  writeFileSync(quitFile, `${BigInt(Date.now()) * 1000000n}\n`);
  expectEqual("quit_app answers at once", await call(popover, "quit_app", {}), { value: null });
});
