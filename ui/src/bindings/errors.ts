// How the page turns a failed command into an error it can show. Only a
// failure's message ever reaches the person; its hint and account stay inside.

import type { ErrorCode, TunnelError } from "./generated";
import type { Result } from "./runtime";

export const ERROR_CODES: readonly ErrorCode[] = [
  "usage",
  "not_found",
  "already_exists",
  "daemon_down",
  "token_revoked",
  "missing_permission",
  "no_account",
  "conflict",
  "cloudflared_missing",
  "cloudflared",
  "rate_limited",
  "origin_unreachable",
  "network",
  "cloudflare_api",
  "internal",
];

/** A failed command, carrying the native side's `TunnelError`. */
export class RpcError extends Error {
  readonly tunnel: TunnelError;

  constructor(tunnel: TunnelError) {
    super(tunnel.message);
    this.name = "RpcError";
    this.tunnel = tunnel;
  }
}

function isErrorCode(value: unknown): value is ErrorCode {
  return typeof value === "string" && (ERROR_CODES as readonly string[]).includes(value);
}

function optionalText(value: unknown): boolean {
  return value === undefined || typeof value === "string";
}

/**
 * Reads a rejection value as a `TunnelError`: an object with a known `code`, a
 * text `message`, and `hint`/`account` that are text or absent (null is not
 * absent). Members beyond these four are dropped.
 */
export function readTunnelError(value: unknown): TunnelError | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const { code, message, hint, account } = value as Record<string, unknown>;
  if (!isErrorCode(code) || typeof message !== "string") return undefined;
  if (!optionalText(hint) || !optionalText(account)) return undefined;
  const tunnel: TunnelError = { code, message };
  if (hint !== undefined) tunnel.hint = hint as string;
  if (account !== undefined) tunnel.account = account as string;
  return tunnel;
}

function jsonText(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** The error a failure value becomes; unreadable failures become `internal` with their JSON text. */
export function toRpcError(failure: unknown): RpcError {
  return new RpcError(readTunnelError(failure) ?? { code: "internal", message: jsonText(failure) });
}

/** Answers the data of a fallible command, or raises its failure as `RpcError`. */
export async function unwrap<T>(envelope: Promise<Result<T>>): Promise<T> {
  const result = await envelope;
  if (result.status === "ok") return result.data;
  throw toRpcError(result.error);
}

/** The `TunnelError` code of an `RpcError`; nothing for any other value. */
export function errorCode(error: unknown): ErrorCode | undefined {
  return error instanceof RpcError ? error.tunnel.code : undefined;
}

/** The text a person sees for a failure: never the hint. */
export function errorMessage(error: unknown): string {
  if (error instanceof RpcError) return error.tunnel.message;
  if (error instanceof Error) return error.message;
  return textOf(error);
}

/** The text form of any value, without throwing (null-prototype objects have no toString). */
export function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}
