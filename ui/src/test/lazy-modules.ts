// The page loads its screens and dialogs on first use. A test file that shows
// them loads their modules before its tests run, so no test's first render
// waits for a module to load, however busy the machine is.

import { DIALOG_MODULES } from "../main-window/DialogHost";
import { loadOnboardingScreen } from "../main-window/MainWindow";
import { SCREEN_MODULES } from "../router";

export async function loadLazyModules(): Promise<void> {
  const loaders = [...Object.values(SCREEN_MODULES), loadOnboardingScreen, ...Object.values(DIALOG_MODULES)];
  await Promise.all(loaders.map((load) => load()));
}
