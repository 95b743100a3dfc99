// The main window's first screen: the first one drawn with its sites read (or
// failed to read). It is marked on the page's timeline and, once drawn,
// reported to the shell, which then loads the pages of the windows that start
// hidden; until then they would compete with it for the renderer they share.

import { reportShown } from "../bridge/bridge";

/** Marked on the page's performance timeline when the first screen shows. */
export const FIRST_SCREEN_MARK = "varlo-first-screen";

/** Marks and reports the first screen, once per document. */
export function firstScreenShown(): void {
  if (performance.getEntriesByName(FIRST_SCREEN_MARK, "mark").length > 0) return;
  performance.mark(FIRST_SCREEN_MARK);
  // After the frame that draws it.
  requestAnimationFrame(() => setTimeout(reportShown));
}
