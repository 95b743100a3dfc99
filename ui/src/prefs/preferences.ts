// Small facts about the person that the page keeps between runs in the web
// view's local storage. Storage may be missing or refuse access (private mode,
// a full quota, a policy); every access is guarded and a refusal reads as the
// fallback, so a preference can never break a screen.

export const PREFERENCE_KEYS = {
  welcome: "varlo.welcome",
  signupPrompted: "varlo.signup-prompted",
  signedUp: "varlo.signed-up",
  updateDismissed: "varlo.update-dismissed",
  updateNotified: "varlo.update-notified",
} as const;

export type FlagPreferenceKey =
  | typeof PREFERENCE_KEYS.welcome
  | typeof PREFERENCE_KEYS.signupPrompted
  | typeof PREFERENCE_KEYS.signedUp;

export type VersionPreferenceKey = typeof PREFERENCE_KEYS.updateDismissed | typeof PREFERENCE_KEYS.updateNotified;

/** Keys that earlier builds wrote under another name; read once and moved. */
const LEGACY_KEYS: Readonly<Record<string, string>> = {
  [PREFERENCE_KEYS.welcome]: "tunnel.welcome",
};

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function getItem(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function setItem(key: string, value: string): boolean {
  const store = storage();
  if (!store) return false;
  try {
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

function removeItem(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to do: the legacy copy stays and is simply read again next time.
  }
}

function readRaw(key: string): string | undefined {
  const stored = getItem(key);
  if (stored !== null) return stored;
  const legacyKey = LEGACY_KEYS[key];
  if (legacyKey === undefined) return undefined;
  const legacy = getItem(legacyKey);
  if (legacy === null) return undefined;
  // The legacy copy is removed only once the new key holds it, so a refused
  // write never loses the value.
  if (setItem(key, legacy)) removeItem(legacyKey);
  return legacy;
}

function readMember(key: string, member: string): unknown {
  const raw = readRaw(key);
  if (raw === undefined) return undefined;
  try {
    const value: unknown = JSON.parse(raw);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
    return (value as Record<string, unknown>)[member];
  } catch {
    return undefined;
  }
}

export function readFlagPreference(key: FlagPreferenceKey, fallback: boolean): boolean {
  const on = readMember(key, "on");
  return typeof on === "boolean" ? on : fallback;
}

export function writeFlagPreference(key: FlagPreferenceKey, on: boolean): void {
  setItem(key, JSON.stringify({ on }));
}

export function readVersionPreference(key: VersionPreferenceKey): string | undefined {
  const version = readMember(key, "version");
  return typeof version === "string" ? version : undefined;
}

export function writeVersionPreference(key: VersionPreferenceKey, version: string): void {
  setItem(key, JSON.stringify({ version }));
}
