// The product-updates sign-up: the consent the person gives, the form's rules,
// the sending, and the one-time prompt of the main window.

import { useEffect, useRef } from "react";
import { unwrap } from "../bindings/errors";
import { commands } from "../bindings/generated";
import { openDialog } from "../dialogs/dialog-store";
import { MAKER_COMPANY } from "../maker";
import { PREFERENCE_KEYS, readFlagPreference, writeFlagPreference } from "../prefs/preferences";

/** The consent shown above the form and sent, word for word, with the sign-up. */
export const CONSENT_TEXT = `Get product updates and help from ${MAKER_COMPANY}. Optional. We email you only about Varlo and you can unsubscribe anytime.`;

export const NAME_LIMIT = 100;
export const EMAIL_LIMIT = 254;

export const SIGNUP_MESSAGES = {
  nameEmpty: "Enter your name",
  nameLong: "Up to 100 characters",
  emailLong: "Up to 254 characters",
  emailInvalid: "Enter a valid email address",
} as const;

/**
 * Dot-separated runs of letters, digits, `_`, `'`, `+` and `-`, not ending in an
 * apostrophe; then domain labels that start with a letter or digit, each followed
 * by a dot; then a final label of two or more letters.
 */
export const EMAIL_PATTERN = /^[A-Za-z0-9_'+-]+(?:\.[A-Za-z0-9_'+-]+)*(?<!')@(?:[A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/;

export interface SignupFields {
  name: string;
  email: string;
}

export type SignupErrors = Partial<Record<keyof SignupFields, string>>;

const characters = (text: string) => Array.from(text).length;

export function nameProblem(text: string): string | undefined {
  const name = text.trim();
  if (name.length === 0) return SIGNUP_MESSAGES.nameEmpty;
  if (characters(name) > NAME_LIMIT) return SIGNUP_MESSAGES.nameLong;
  return undefined;
}

/** The length comes first, so a very long text never reaches the pattern. */
export function emailProblem(text: string): string | undefined {
  const email = text.trim();
  if (characters(email) > EMAIL_LIMIT) return SIGNUP_MESSAGES.emailLong;
  if (!EMAIL_PATTERN.test(email)) return SIGNUP_MESSAGES.emailInvalid;
  return undefined;
}

/** The form's problems by field; empty when it may be sent. */
export function signupProblems(fields: SignupFields): SignupErrors {
  const errors: SignupErrors = {};
  const name = nameProblem(fields.name);
  const email = emailProblem(fields.email);
  if (name) errors.name = name;
  if (email) errors.email = email;
  return errors;
}

/** Sends the trimmed fields with the consent as shown, and remembers the sign-up once the daemon took it. */
export async function sendSignup(fields: SignupFields): Promise<void> {
  await unwrap(
    commands.signup({ name: fields.name.trim(), email: fields.email.trim(), consent_text: CONSENT_TEXT }),
  );
  writeFlagPreference(PREFERENCE_KEYS.signedUp, true);
}

/**
 * Offers the sign-up once: when `ready` holds and no dialog is open, the prompt
 * is marked as made first, so however it is closed it never comes again.
 */
export function useSignupPrompt(ready: boolean, dialogOpen: boolean): void {
  // A refused storage write must not bring the prompt back each time a dialog closes.
  const promptedHere = useRef(false);
  useEffect(() => {
    if (!ready || dialogOpen) return;
    if (promptedHere.current || readFlagPreference(PREFERENCE_KEYS.signupPrompted, false)) return;
    promptedHere.current = true;
    writeFlagPreference(PREFERENCE_KEYS.signupPrompted, true);
    openDialog({ kind: "signup" });
  }, [ready, dialogOpen]);
}
