// The local server a site forwards to: its three form fields and its URL text.

export type TargetScheme = "http" | "https";

export interface TargetFields {
  scheme: TargetScheme;
  host: string;
  /** Decimal digits, possibly empty. */
  port: string;
}

export const TARGET_SCHEMES: readonly TargetScheme[] = ["http", "https"];

export const DEFAULT_TARGET_HOST = "127.0.0.1";

export const HOST_PATTERN =
  /^(?:[a-z0-9_](?:[a-z0-9_-]{0,61}[a-z0-9])?)(?:\.[a-z0-9_](?:[a-z0-9_-]{0,61}[a-z0-9])?)*$|^\[[\da-f:.]+\]$/i;

export const PORT_PATTERN = /^\d{1,5}$/;

export const LABEL_PATTERN = /^(?!-)[a-z0-9-]{1,63}(?<!-)$/;

const SCHEME_PREFIX = /^[a-z][a-z0-9+.-]*:\/\//i;

export function targetUrl(fields: TargetFields): string {
  return `${fields.scheme}://${fields.host}:${fields.port}`;
}

/** Reads a typed or stored target: a bare port, a host, or a URL of any scheme. */
export function parseTarget(text: string): TargetFields {
  const trimmed = text.trim();
  if (PORT_PATTERN.test(trimmed)) return { scheme: "http", host: DEFAULT_TARGET_HOST, port: trimmed };
  const withScheme = SCHEME_PREFIX.test(trimmed) ? trimmed : `http://${trimmed}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return { scheme: "http", host: DEFAULT_TARGET_HOST, port: "" };
  }
  const scheme: TargetScheme = url.protocol === "https:" ? "https" : "http";
  return { scheme, host: url.hostname, port: url.port || (scheme === "https" ? "443" : "80") };
}

export function targetPort(target: string): string {
  return parseTarget(target).port;
}
