// Field rules shared by the create and detail forms. Each rule trims (and, for
// names, lowers) the text first; the value a form passes on is that cleaned text,
// and a failure carries the message of the first check that failed.

import { HOST_PATTERN, LABEL_PATTERN, PORT_PATTERN, TARGET_SCHEMES, type TargetFields, type TargetScheme } from "./target";

export type RuleResult<T> = { ok: true; value: T } | { ok: false; message: string };

export interface FieldRule<T = string> {
  check(text: string): RuleResult<T>;
}

export type FieldErrors<F> = Partial<Record<keyof F, string>>;

export type FormResult<T> = { ok: true; value: T } | { ok: false; errors: FieldErrors<T> };

export interface FormRule<T> {
  check(fields: T): FormResult<T>;
}

/** The messages a form rule finds, none when the fields pass. */
export function formErrors<T>(rule: FormRule<T>, fields: T): FieldErrors<T> {
  const result = rule.check(fields);
  return result.ok ? {} : result.errors;
}

const pass = <T>(value: T): RuleResult<T> => ({ ok: true, value });
const fail = (message: string): RuleResult<never> => ({ ok: false, message });

export const MESSAGES = {
  hostEmpty: "Enter a host, for example 127.0.0.1",
  hostPattern: "Use a host name or IP address",
  portPattern: "Enter a port, for example 3000",
  portRange: "Ports go from 1 to 65535",
  localName: "Letters, digits and hyphens only, for example myapp",
  domainLabels: "Letters, digits and hyphens only, for example app",
} as const;

export const schemeRule: FieldRule<TargetScheme> = {
  check(text) {
    const scheme = text.trim();
    // The scheme comes from a fixed list, so it has no message of its own.
    return (TARGET_SCHEMES as readonly string[]).includes(scheme) ? pass(scheme as TargetScheme) : fail("");
  },
};

export const hostRule: FieldRule = {
  check(text) {
    const host = text.trim();
    if (host.length === 0) return fail(MESSAGES.hostEmpty);
    if (!HOST_PATTERN.test(host)) return fail(MESSAGES.hostPattern);
    return pass(host);
  },
};

export const portRule: FieldRule = {
  check(text) {
    const port = text.trim();
    if (!PORT_PATTERN.test(port)) return fail(MESSAGES.portPattern);
    const number = Number(port);
    if (number < 1 || number > 65535) return fail(MESSAGES.portRange);
    return pass(port);
  },
};

/** The three target fields, each checked on its own. */
export const targetSchema: FormRule<TargetFields> = {
  check(fields) {
    const scheme = schemeRule.check(fields.scheme);
    const host = hostRule.check(fields.host);
    const port = portRule.check(fields.port);
    if (scheme.ok && host.ok && port.ok) {
      return { ok: true, value: { scheme: scheme.value, host: host.value, port: port.value } };
    }
    const errors: FieldErrors<TargetFields> = {};
    if (!scheme.ok) errors.scheme = scheme.message;
    if (!host.ok) errors.host = host.message;
    if (!port.ok) errors.port = port.message;
    return { ok: false, errors };
  },
};

export const localNameSchema: FieldRule = {
  check(text) {
    const name = text.trim().toLowerCase();
    return LABEL_PATTERN.test(name) ? pass(name) : fail(MESSAGES.localName);
  },
};

/** The labels in front of a zone, such as "app" or "api.eu". */
export const domainLabelsSchema: FieldRule = {
  check(text) {
    const labels = text.trim().toLowerCase();
    const valid = labels.length > 0 && labels.split(".").every((label) => LABEL_PATTERN.test(label));
    return valid ? pass(labels) : fail(MESSAGES.domainLabels);
  },
};
