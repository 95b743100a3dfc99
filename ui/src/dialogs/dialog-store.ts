// The one dialog the main window may show at a time. A plain module store, so
// it is readable and writable from anywhere, action callbacks included.

import { useSyncExternalStore } from "react";
import type { SiteKind } from "../bindings/generated";
import type { TargetScheme } from "../presentation/target";

/** The create form's fields, all text as typed. */
export interface CreateValues {
  kind: SiteKind;
  name: string;
  zone: string;
  scheme: TargetScheme;
  host: string;
  port: string;
}

/** What a failed create leaves for the dialog that reopens. */
export interface CreateDraft {
  values: CreateValues;
  error: string;
}

export type DialogDescription =
  | { kind: "create"; type?: SiteKind; draft?: CreateDraft }
  | { kind: "keys" }
  | { kind: "detail"; id: string; edit?: boolean }
  | { kind: "qr"; id: string }
  | { kind: "delete"; id: string }
  | { kind: "settings" }
  | { kind: "signup" };

let dialog: DialogDescription | undefined;
const listeners = new Set<() => void>();

function set(next: DialogDescription | undefined): void {
  dialog = next;
  for (const listener of [...listeners]) listener();
}

/** Shows a dialog, replacing whatever dialog is open. */
export function openDialog(description: DialogDescription): void {
  set(description);
}

export function closeDialog(): void {
  set(undefined);
}

export function currentDialog(): DialogDescription | undefined {
  return dialog;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useDialog(): DialogDescription | undefined {
  return useSyncExternalStore(subscribe, currentDialog);
}
