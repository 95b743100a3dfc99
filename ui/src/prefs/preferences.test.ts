import { describe, expect, it, vi } from "vitest";
import {
  PREFERENCE_KEYS,
  readFlagPreference,
  readVersionPreference,
  writeFlagPreference,
  writeVersionPreference,
} from "./preferences";

const { welcome, signedUp, signupPrompted, updateDismissed, updateNotified } = PREFERENCE_KEYS;

describe("flag preferences", () => {
  it("use the five keys of the page", () => {
    expect(Object.values(PREFERENCE_KEYS)).toEqual([
      "varlo.welcome",
      "varlo.signup-prompted",
      "varlo.signed-up",
      "varlo.update-dismissed",
      "varlo.update-notified",
    ]);
  });

  it.each([
    ["absent", undefined, false, false],
    ["absent, fallback true", undefined, true, true],
    ["on", '{"on":true}', false, true],
    ["off", '{"on":false}', true, false],
    ["extra members ignored", '{"on":true,"at":1}', false, true],
    ["not JSON", "yes", false, false],
    ["a text flag", '{"on":"yes"}', false, false],
    ["a bare true", "true", false, false],
    ["an array", "[true]", true, true],
  ])("%s", (_case, stored, fallback, read) => {
    if (stored !== undefined) localStorage.setItem(signedUp, stored);
    expect(readFlagPreference(signedUp, fallback)).toBe(read);
    // A value of the wrong shape stays stored until the next write.
    expect(localStorage.getItem(signedUp)).toBe(stored ?? null);
  });

  it("writing false stores {\"on\":false}, which reads like an absent key", () => {
    writeFlagPreference(signupPrompted, false);
    expect(localStorage.getItem(signupPrompted)).toBe('{"on":false}');
    expect(readFlagPreference(signupPrompted, false)).toBe(false);
    writeFlagPreference(signupPrompted, true);
    expect(readFlagPreference(signupPrompted, false)).toBe(true);
  });
});

describe("the legacy welcome key", () => {
  it("is moved to the new key when only it is stored", () => {
    localStorage.setItem("tunnel.welcome", '{"on":true}');
    expect(readFlagPreference(welcome, false)).toBe(true);
    expect(localStorage.getItem("varlo.welcome")).toBe('{"on":true}');
    expect(localStorage.getItem("tunnel.welcome")).toBeNull();
  });

  it("is left alone when the new key is stored", () => {
    localStorage.setItem("varlo.welcome", '{"on":false}');
    localStorage.setItem("tunnel.welcome", '{"on":true}');
    expect(readFlagPreference(welcome, true)).toBe(false);
    expect(localStorage.getItem("tunnel.welcome")).toBe('{"on":true}');
  });

  it("is moved as stored text even when it does not read", () => {
    localStorage.setItem("tunnel.welcome", "garbage");
    expect(readFlagPreference(welcome, true)).toBe(true);
    expect(localStorage.getItem("varlo.welcome")).toBe("garbage");
    expect(localStorage.getItem("tunnel.welcome")).toBeNull();
  });

  it("is kept when the new key cannot be written", () => {
    localStorage.setItem("tunnel.welcome", '{"on":true}');
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(readFlagPreference(welcome, false)).toBe(true);
    expect(localStorage.getItem("tunnel.welcome")).toBe('{"on":true}');
  });

  it("only the welcome flag has one", () => {
    localStorage.setItem("tunnel.signed-up", '{"on":true}');
    expect(readFlagPreference(signedUp, false)).toBe(false);
  });
});

describe("version preferences", () => {
  it.each([
    ["absent", undefined, undefined],
    ["a version", '{"version":"0.4.0"}', "0.4.0"],
    ["a numeric version", '{"version":3}', undefined],
    ["not JSON", "{version", undefined],
    ["null", "null", undefined],
  ])("%s", (_case, stored, read) => {
    if (stored !== undefined) localStorage.setItem(updateDismissed, stored);
    expect(readVersionPreference(updateDismissed)).toBe(read);
  });

  it("writing replaces the stored version", () => {
    writeVersionPreference(updateNotified, "0.4.0");
    writeVersionPreference(updateNotified, "0.5.0");
    expect(localStorage.getItem(updateNotified)).toBe('{"version":"0.5.0"}');
    expect(readVersionPreference(updateNotified)).toBe("0.5.0");
  });
});

describe("refused storage", () => {
  it("reads as the fallbacks and drops writes when every access throws", () => {
    for (const method of ["getItem", "setItem", "removeItem"] as const) {
      vi.spyOn(Storage.prototype, method).mockImplementation(() => {
        throw new DOMException("denied", "SecurityError");
      });
    }
    expect(readFlagPreference(welcome, true)).toBe(true);
    expect(readVersionPreference(updateDismissed)).toBeUndefined();
    expect(() => writeFlagPreference(welcome, true)).not.toThrow();
    expect(() => writeVersionPreference(updateDismissed, "1.0.0")).not.toThrow();
  });

  it("reads as the fallbacks when the storage itself cannot be reached", () => {
    const original = Object.getOwnPropertyDescriptor(globalThis, "localStorage")!;
    Object.defineProperty(globalThis, "localStorage", {
      configurable: true,
      get() {
        throw new DOMException("denied", "SecurityError");
      },
    });
    try {
      expect(readFlagPreference(welcome, true)).toBe(true);
      expect(readVersionPreference(updateNotified)).toBeUndefined();
      expect(() => writeFlagPreference(welcome, false)).not.toThrow();
    } finally {
      Object.defineProperty(globalThis, "localStorage", original);
    }
  });
});
