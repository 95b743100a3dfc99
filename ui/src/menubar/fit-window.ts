// The popover is as tall as its content: every size change of the frame, and
// every time the window gains focus, asks the shell for 420 × that height.

import { setWindowSize } from "../bindings/facilities";

export const POPOVER_WIDTH = 420;

/** Starts keeping the window fitted to `frame`; answers the function that stops. */
export function fitWindowToContent(frame: HTMLElement | null, width: number = POPOVER_WIDTH): () => void {
  if (!frame || typeof ResizeObserver === "undefined") return () => {};
  let last: number | undefined;
  const fit = (force: boolean) => {
    const height = Math.ceil(frame.getBoundingClientRect().height);
    // The window's own resize changes nothing in the frame, so it cannot feed back; a repeat of the same
    // height is only asked again when the window gained focus.
    if (!force && height === last) return;
    last = height;
    setWindowSize(width, height).catch(() => {});
  };
  const observer = new ResizeObserver(() => fit(false));
  observer.observe(frame);
  const onFocus = () => fit(true);
  window.addEventListener("focus", onFocus);
  return () => {
    observer.disconnect();
    window.removeEventListener("focus", onFocus);
  };
}
