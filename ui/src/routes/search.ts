// The search parameters of the main window's route, by which other windows and
// the native side open a dialog there.

import { parseSearchWith } from "@tanstack/react-router";

export const DIALOG_KINDS = ["create", "settings", "keys", "detail", "qr", "delete"] as const;
export type DialogKind = (typeof DIALOG_KINDS)[number];

export interface MainSearch {
  dialog?: DialogKind;
  id?: string;
  edit?: boolean;
}

const parseJsonValues = parseSearchWith(JSON.parse);

/**
 * Reads each value as JSON where it is JSON, text otherwise. A numeric `id`
 * keeps the digits it was written with: a long one would lose them as a number.
 */
export function parseSearch(text: string): Record<string, unknown> {
  const search: Record<string, unknown> = parseJsonValues(text);
  if (typeof search.id === "number") {
    const raw = new URLSearchParams(text.startsWith("?") ? text.slice(1) : text).get("id");
    if (raw !== null) search.id = raw;
  }
  return search;
}

function isDialogKind(value: unknown): value is DialogKind {
  return typeof value === "string" && (DIALOG_KINDS as readonly string[]).includes(value);
}

/** The search of "/", or an error that puts the route in its error state. */
export function validateMainSearch(search: Record<string, unknown>): MainSearch {
  const valid: MainSearch = {};
  const { dialog, id, edit } = search;
  if (dialog !== undefined) {
    if (!isDialogKind(dialog)) throw new Error("unknown dialog");
    valid.dialog = dialog;
  }
  if (id !== undefined) {
    if (typeof id !== "string" && typeof id !== "number") throw new Error("the id is no text");
    valid.id = String(id);
  }
  if (edit !== undefined) {
    if (typeof edit !== "boolean") throw new Error("edit is neither true nor false");
    valid.edit = edit;
  }
  return valid;
}
