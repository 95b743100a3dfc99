// The popover is as tall as its content: every size change of the frame, and
// every time the window gains focus, asks the shell for 420 × that height.

import type { Unlisten } from "../bridge/bridge";
import { getCurrentWindow } from "../bindings/facilities";

export const POPOVER_WIDTH = 420;

/** Starts keeping the window fitted to `frame`; answers the function that stops. */
export function fitWindowToContent(frame: HTMLElement | null, width: number = POPOVER_WIDTH): () => void {
  if (!frame || typeof ResizeObserver === "undefined") return () => {};
  const current = getCurrentWindow();
  let last: number | undefined;
  const fit = (force: boolean) => {
    const height = Math.ceil(frame.getBoundingClientRect().height);
    // The window's own resize changes nothing in the frame, so it cannot feed back; a repeat of the same
    // height is only asked again when the window gained focus.
    if (!force && height === last) return;
    last = height;
    // A refused size leaves the window as it is; the next change tries again.
    current.setSize(width, height).catch(() => {});
  };
  const observer = new ResizeObserver(() => fit(false));
  observer.observe(frame);
  let stopped = false;
  let unlisten: Unlisten | undefined;
  current
    .onFocusChanged(({ payload: focused }) => {
      // A loss of focus changes nothing here (the shell hides the popover then).
      if (focused === true && !stopped) fit(true);
    })
    .then(
      (stop) => {
        // The page may have gone away before the subscription answered.
        if (stopped) stop();
        else unlisten = stop;
      },
      () => {},
    );
  return () => {
    stopped = true;
    observer.disconnect();
    unlisten?.();
  };
}
