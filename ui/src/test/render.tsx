// Renders a piece of the page into the document with a window's cache around it.

import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { expect, vi } from "vitest";

export interface Rendered {
  container: HTMLElement;
  rerender(node: ReactNode): void;
  unmount(): void;
}

export function renderWithCache(client: QueryClient, node: ReactNode): Rendered {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const wrap = (child: ReactNode) => <QueryClientProvider client={client}>{child}</QueryClientProvider>;
  act(() => root.render(wrap(node)));
  return {
    container,
    rerender: (next) => act(() => root.render(wrap(next))),
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

/** Waits until `check` passes, letting React render (lazy screens included) between tries. */
export async function waitForPage(check: () => void, timeout = 10_000): Promise<void> {
  await vi.waitFor(
    async () => {
      await act(async () => {});
      check();
    },
    { timeout, interval: 50 },
  );
}

/** Types `text` into a field as a person would: React sees one change with the new value. */
export function typeInto(field: HTMLInputElement | HTMLSelectElement, text: string): void {
  const prototype = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  const setValue = Object.getOwnPropertyDescriptor(prototype, "value")!.set!;
  act(() => {
    setValue.call(field, text);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

/** Clicks an element inside React's batching. */
export function press(element: Element): void {
  act(() => {
    (element as HTMLElement).click();
  });
}

/** The element with this accessible name (aria-label), anywhere in the document. */
export function byLabel<T extends Element = HTMLElement>(label: string): T {
  const found = document.querySelector<T & Element>(`[aria-label="${label}"]`);
  if (!found) throw new Error(`nothing labelled ${label}`);
  return found as T;
}

/** The first button whose text is exactly `text`. */
export function buttonNamed(text: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find((button) => button.textContent?.trim() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

/** Opens the menu behind `trigger` as a pointer press does; answers its items once the menu shows. */
export async function openMenu(trigger: HTMLElement): Promise<HTMLElement[]> {
  await act(async () => {
    trigger.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
    trigger.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
    trigger.click();
  });
  await act(() => vi.waitFor(() => expect(document.querySelector('[role="menu"]')).not.toBeNull()));
  return [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')];
}

/** Presses Escape where the focus is, as a person closing the top menu or dialog does. */
export function pressEscape(): void {
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  });
}

/** A press of the main button on `element`; `detail` 2 is the second press of a double click. */
export function mouseDown(element: Element, detail = 1): void {
  act(() => {
    element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail }));
  });
}
