import type { MouseEvent } from "react";
import { startDragging, toggleMaximize } from "../bindings/facilities";

/**
 * A press with the main button on a drag region (not on a control in it) moves the window; the second press of a
 * double click maximises it or gives it back its size. The second press is told by its click count: once a press has
 * started a system move, the window system may take the release, and no double-click event would follow.
 */
export function dragWindow(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  if (!event.target.closest("[data-drag-region]") || event.target.closest("button")) return;
  (event.detail === 2 ? toggleMaximize() : startDragging()).catch(() => {});
}
