// The page's keyboard shortcuts. Matching goes by the physical key, so a
// keyboard layout that puts another letter there still gives the shortcut.

import { useEffect, useRef } from "react";

export type HotkeyName = "create" | "openWindow" | "settings" | "quit" | "submit";

interface Hotkey {
  /** `KeyboardEvent.code` values of the key, any of which matches. */
  codes: readonly string[];
  /** The key's label after the modifier. */
  label: string;
}

export const HOTKEYS: Readonly<Record<HotkeyName, Hotkey>> = {
  create: { codes: ["KeyN"], label: "N" },
  openWindow: { codes: ["KeyO"], label: "O" },
  settings: { codes: ["Comma"], label: "," },
  quit: { codes: ["KeyQ"], label: "Q" },
  submit: { codes: ["Enter", "NumpadEnter"], label: "↵" },
};

export function isMacPlatform(userAgent: string = navigator.userAgent): boolean {
  return userAgent.includes("Mac");
}

export function hotkeyLabel(name: HotkeyName, mac: boolean = isMacPlatform()): string {
  return mac ? `⌘${HOTKEYS[name].label}` : `Ctrl+${HOTKEYS[name].label}`;
}

const TYPING_TAGS = new Set(["INPUT", "TEXTAREA", "SELECT"]);
const TYPING_ROLES = new Set([
  "textbox",
  "searchbox",
  "spinbutton",
  "slider",
  "radio",
  "option",
  "menuitem",
  "menuitemcheckbox",
  "menuitemradio",
]);

function isEditableText(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target.isContentEditable;
}

/** Whether the focus is somewhere a key press means typing or choosing. */
function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (TYPING_TAGS.has(target.tagName)) return true;
  const role = target.getAttribute("role");
  return (role !== null && TYPING_ROLES.has(role)) || isEditableText(target);
}

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

/** Whether a key press is the named shortcut where the focus is. */
export function matchesHotkey(name: HotkeyName, press: KeyPress, mac: boolean = isMacPlatform()): boolean {
  if (!HOTKEYS[name].codes.includes(press.code)) return false;
  if (!(mac ? press.metaKey : press.ctrlKey) || press.altKey || press.shiftKey) return false;
  if (name === "submit") return !isEditableText(press.target);
  return !isTypingTarget(press.target);
}

/** Runs `handler` on the shortcut while the calling screen is shown (and `enabled`). */
export function bindHotkey(name: HotkeyName, handler: () => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!matchesHotkey(name, event)) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [name, enabled]);
}
