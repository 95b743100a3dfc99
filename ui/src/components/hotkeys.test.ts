import { describe, expect, it } from "vitest";
import { hotkeyLabel, isMacPlatform, matchesHotkey, type HotkeyName, type KeyPress } from "./hotkeys";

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
