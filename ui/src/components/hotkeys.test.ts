import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { bindHotkey, hotkeyLabel, isMacPlatform, matchesHotkey, type HotkeyName, type KeyPress } from "./hotkeys";

function focusOn(html: string): Element {
  document.body.innerHTML = html;
  return document.body.firstElementChild!;
}

const press = (code: string, change: Partial<KeyPress> = {}): KeyPress => ({
  code,
  ctrlKey: true,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  target: document.body,
  ...change,
});

describe("hotkey matching", () => {
  it.each<[string, HotkeyName, KeyPress, boolean, boolean?]>([
    ["Ctrl+N is create", "create", press("KeyN"), true],
    ["Ctrl+O is openWindow", "openWindow", press("KeyO"), true],
    ["Ctrl+comma is settings", "settings", press("Comma"), true],
    ["Ctrl+Q is quit", "quit", press("KeyQ"), true],
    ["Ctrl+Enter is submit", "submit", press("Enter"), true],
    ["Ctrl+keypad Enter is submit", "submit", press("NumpadEnter"), true],
    ["N alone is nothing", "create", press("KeyN", { ctrlKey: false }), false],
    ["Ctrl+Shift+N is nothing", "create", press("KeyN", { shiftKey: true }), false],
    ["Ctrl+Alt+N is nothing", "create", press("KeyN", { altKey: true }), false],
    ["Ctrl+M is not create", "create", press("KeyM"), false],
    ["Command+N is create on a Mac", "create", press("KeyN", { ctrlKey: false, metaKey: true }), true, true],
    ["Control+N is not create on a Mac", "create", press("KeyN"), false, true],
    ["Command+N is not create elsewhere", "create", press("KeyN", { ctrlKey: false, metaKey: true }), false],
  ])("%s", (_case, name, key, matches, mac = false) => {
    expect(matchesHotkey(name, key, mac)).toBe(matches);
  });

  it.each<[string, string, boolean, boolean]>([
    ["a text field", "<input>", false, true],
    ["a text area", "<textarea></textarea>", false, true],
    ["a select", "<select></select>", false, true],
    ["a slider", '<div role="slider"></div>', false, true],
    ["a menu item", '<div role="menuitemradio"></div>', false, true],
    ["a search box", '<div role="searchbox"></div>', false, true],
    ["editable text", '<div contenteditable="true"></div>', false, false],
    ["a button", "<button></button>", true, true],
  ])("focus on %s: create %s, submit %s", (_case, html, create, submit) => {
    const target = focusOn(html);
    if (html.includes("contenteditable")) Object.defineProperty(target, "isContentEditable", { value: true });
    expect(matchesHotkey("create", press("KeyN", { target }), false)).toBe(create);
    expect(matchesHotkey("submit", press("Enter", { target }), false)).toBe(submit);
  });
});

describe("hotkey labels", () => {
  it.each<[HotkeyName, boolean, string]>([
    ["create", false, "Ctrl+N"],
    ["submit", false, "Ctrl+↵"],
    ["settings", false, "Ctrl+,"],
    ["create", true, "⌘N"],
    ["quit", true, "⌘Q"],
  ])("%s on a Mac %s reads %s", (name, mac, label) => {
    expect(hotkeyLabel(name, mac)).toBe(label);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    ["Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2", false],
  ])("%s is a Mac: %s", (agent, mac) => {
    expect(isMacPlatform(agent)).toBe(mac);
  });
});

describe("bindHotkey", () => {
  let root: Root | undefined;
  afterEach(() => {
    if (root) act(() => root!.unmount());
    root = undefined;
  });

  function Bound({ enabled, onPress }: { enabled: boolean; onPress: () => void }) {
    bindHotkey("submit", onPress, enabled);
    return null;
  }
  const show = (enabled: boolean, onPress: () => void) => {
    root ??= createRoot(document.createElement("div"));
    act(() => root!.render(createElement(Bound, { enabled, onPress })));
  };
  /** Presses ctrl+Enter on the window; answers whether the page kept the key's default. */
  const pressSubmit = () => {
    const event = new KeyboardEvent("keydown", { code: "Enter", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    return event.defaultPrevented;
  };

  it("runs the handler and takes the key's default while enabled, and does nothing while not", () => {
    const onPress = vi.fn();
    show(true, onPress);
    expect(pressSubmit()).toBe(true);
    expect(onPress).toHaveBeenCalledTimes(1);
    show(false, onPress);
    expect(pressSubmit()).toBe(false);
    expect(onPress).toHaveBeenCalledTimes(1);
    show(true, onPress);
    expect(pressSubmit()).toBe(true);
    expect(onPress).toHaveBeenCalledTimes(2);
  });

  it("a key that is not the shortcut keeps its default", () => {
    const onPress = vi.fn();
    show(true, onPress);
    const event = new KeyboardEvent("keydown", { code: "Enter", bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect([event.defaultPrevented, onPress.mock.calls.length]).toEqual([false, 0]);
  });
});
