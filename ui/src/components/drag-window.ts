import type { MouseEvent } from "react";
import { startDragging } from "../bindings/facilities";

/** A press with the main button on a drag region (not on a control in it) moves the window. */
export function dragWindow(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  if (!event.target.closest("[data-drag-region]") || event.target.closest("button")) return;
  startDragging().catch(() => {});
}
