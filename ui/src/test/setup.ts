// Shared set-up of every page test.
import { afterEach } from "vitest";
import { uninstallFakeBridge } from "./fake-bridge";

// React's test helper `act` warns unless the environment says it is a test.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  uninstallFakeBridge();
  localStorage.clear();
});
