import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { ToastRoot } from "./ToastRoot";
import { errorToast, toast, toastManager } from "./toasts";

let fake: FakeBridge;
let root: Root;
let container: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  fake = installFakeBridge().answer("plugin:log|log", null);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root.render(<ToastRoot />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

/** Moves virtual time on, letting React and the toast library settle. */
function advance(ms: number) {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

function raise(show: () => void) {
  act(show);
  advance(0);
}

function toastElements(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(".toast")].filter((el) => !el.hasAttribute("data-ending-style"));
}

/** Texts of the toasts a person can see, top (newest) first. */
function visible(): string[] {
  return toastElements()
    .filter((el) => !el.hasAttribute("data-limited"))
    .map((el) => el.querySelector(".toast-text")?.textContent ?? "");
}

function viewport(): HTMLElement {
  return document.querySelector<HTMLElement>(".toast-viewport")!;
}

describe("toasts", () => {
  it("an ordinary toast closes itself after 5 seconds", () => {
    raise(() => toast("Saved the QR code", { tone: "success" }));
    expect(visible()).toEqual(["Saved the QR code"]);
    advance(4_999);
    expect(visible()).toEqual(["Saved the QR code"]);
    advance(1);
    expect(visible()).toEqual([]);
  });

  it("shows the 3 newest; an older one still within its time comes back when a newer one closes", () => {
    raise(() => toast("A"));
    advance(1_000);
    let error = "";
    raise(() => {
      error = errorToast("E");
    });
    advance(1_000);
    raise(() => toast("B"));
    advance(1_000);
    raise(() => toast("C"));
    expect(visible()).toEqual(["C", "B", "E"]);

    advance(500);
    act(() => toastManager.close(error));
    advance(0);
    expect(visible()).toEqual(["C", "B", "A"]);

    // A was raised 5 s ago in all; its count-down ran while it was out of sight.
    advance(1_500);
    expect(visible()).toEqual(["C", "B"]);
  });

  it("an error toast stays until dismissed while neutral toasts around it close", () => {
    raise(() => toast("Deleted shop.local"));
    raise(() => errorToast("Could not reach the daemon"));
    advance(60_000);
    expect(visible()).toEqual(["Could not reach the daemon"]);
    const dismiss = document.querySelector<HTMLElement>('[aria-label="Dismiss"]')!;
    expect(dismiss.closest(".toast")?.getAttribute("data-tone")).toBe("error");
    act(() => dismiss.click());
    advance(0);
    expect(visible()).toEqual([]);
  });

  it("only error toasts have a dismiss button; tones mark the toast", () => {
    raise(() => toast("plain"));
    raise(() => toast("done", { tone: "success" }));
    raise(() => errorToast("failed"));
    const tones = toastElements().map((el) => [el.getAttribute("data-tone"), el.querySelector('[aria-label="Dismiss"]') !== null]);
    expect(tones).toEqual([
      ["error", true],
      ["success", false],
      [null, false],
    ]);
  });

  it("a toast is named for assistive technology and described by its text", () => {
    raise(() => toast("Deleted shop.local"));
    const [element] = toastElements();
    expect([element?.getAttribute("role"), element?.getAttribute("aria-label")]).toEqual(["dialog", "Notification"]);
    expect(document.getElementById(element?.getAttribute("aria-describedby") ?? "")?.textContent).toBe("Deleted shop.local");
  });

  const pointer = (type: "mouseover" | "mouseout") => () => viewport().dispatchEvent(new MouseEvent(type, { bubbles: true }));
  it.each([
    ["the pointer is over the toast area", pointer("mouseover"), pointer("mouseout")],
    ["focus is inside the toast area", () => viewport().focus(), () => viewport().blur()],
  ])("the count-down pauses while %s", (_case, pause, resume) => {
    raise(() => toast("Paused"));
    advance(2_000);
    act(pause);
    advance(30_000);
    expect(visible()).toEqual(["Paused"]);
    act(resume);
    advance(2_999);
    expect(visible()).toEqual(["Paused"]);
    advance(1);
    expect(visible()).toEqual([]);
  });

  it("shows text as text, never as markup", () => {
    raise(() => errorToast('<img src=x onerror="alert(1)">broken'));
    expect(visible()).toEqual(['<img src=x onerror="alert(1)">broken']);
    expect(document.querySelector(".toast img")).toBeNull();
  });
});

describe("logging of error toasts", () => {
  it("an error toast writes its text to the app's log; an ordinary one does not", () => {
    raise(() => toast("Saved"));
    raise(() => errorToast("Ports go wrong"));
    expect(fake.callsOf("plugin:log|log").map((call) => call.args.message)).toEqual(["Ports go wrong"]);
  });

  // A rejection left unhandled here would fail the test run itself.
  it("a failed log write is dropped without a report of its own", async () => {
    fake.fail("plugin:log|log", "refused");
    raise(() => errorToast("Still shown"));
    await vi.runAllTimersAsync();
    expect(visible()).toEqual(["Still shown"]);
    expect(fake.callsOf("plugin:log|log")).toHaveLength(1);
  });
});
