#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

// Stable machine-readable error codes. Codes are only ever added.
enum class ErrorCode : std::uint8_t {
  Usage,
  NotFound,
  AlreadyExists,
  DaemonDown,
  TokenRevoked,
  MissingPermission,
  NoAccount,
  Conflict,
  CloudflaredMissing,
  Cloudflared,
  RateLimited,
  OriginUnreachable,
  Network,
  CloudflareApi,
  Internal,
};

constexpr auto enum_decl(std::type_identity<ErrorCode>) {
  return json::enumeration<ErrorCode>(
             "ErrorCode", json::ERROR_MODULE,
             " Stable machine-readable error codes. Shared by the CLI (`--json`, exit codes), MCP tool\n"
             " results and the desktop app. Codes are only ever added.")
      .with(json::variant("Usage", "usage"), json::variant("NotFound", "not_found"),
            json::variant("AlreadyExists", "already_exists"), json::variant("DaemonDown", "daemon_down"),
            json::variant("TokenRevoked", "token_revoked"), json::variant("MissingPermission", "missing_permission"),
            json::variant("NoAccount", "no_account"), json::variant("Conflict", "conflict"),
            json::variant("CloudflaredMissing", "cloudflared_missing"), json::variant("Cloudflared", "cloudflared"),
            json::variant("RateLimited", "rate_limited"), json::variant("OriginUnreachable", "origin_unreachable"),
            json::variant("Network", "network"), json::variant("CloudflareApi", "cloudflare_api"),
            json::variant("Internal", "internal"));
}

struct ClientError;

// The one error of every daemon method and of the page's commands.
struct TunnelError {
  ErrorCode code{};
  std::string message;
  std::optional<std::string> hint;
  std::optional<std::string> account;

  bool operator==(const TunnelError&) const = default;

  // code daemon_down, "varlo daemon is not reachable: " + what, hint "varlo daemon start".
  static TunnelError daemon_down(std::string_view what);
  // code internal with the message as given.
  static TunnelError internal(std::string message);
  static TunnelError with_code(ErrorCode code, std::string message) { return {code, std::move(message), {}, {}}; }

  // Turns any failure of a JSON-RPC call into the error the page sees. Never fails.
  static TunnelError from_client_error(ClientError error);

  // The failure body handed to the page: an object with `account`, `code`, `hint`, `message` in key order, the
  // optional ones only when present.
  json::Value to_failure_body() const;
};

constexpr auto record_decl(std::type_identity<TunnelError>) {
  // Its field names are its wire keys as they stand: described without a rename rule.
  return json::record<TunnelError>("TunnelError", json::ERROR_MODULE,
                                   " The one error type every daemon method returns.")
      .without_rename_rule()
      .with(
          json::required_field("code", &TunnelError::code), json::required_field("message", &TunnelError::message),
          json::optional_field("hint", &TunnelError::hint, " Next action for a person, for example `varlo keys add`."),
          json::optional_field("account", &TunnelError::account,
                               " API key (or Cloudflare account) the error concerns, if any."));
}

// One failed JSON-RPC call, as the client reports it.
struct ClientError {
  enum class Kind : std::uint8_t {
    error_response,   // the daemon answered with an error object: `message`, `code`, and `data` when it had one
    transport,        // the connection or the WebSocket beneath failed: `message` is its text
    restart_needed,   // the client's connection task has ended: `message` is the failure that ended it
    parse,            // a response or result could not be read: `message` is the reader's message
    request_timeout,  // no answer in time
    other,            // anything else: `message` is the display text
  };

  Kind kind = Kind::other;
  std::string message;
  std::int64_t code = 0;            // error_response only
  std::optional<std::string> data;  // error_response only: the raw JSON text of `data`

  static ClientError error_response(std::int64_t code, std::string message, std::optional<std::string> data = {}) {
    return {Kind::error_response, std::move(message), code, std::move(data)};
  }
  static ClientError transport(std::string text) { return {Kind::transport, std::move(text), 0, {}}; }
  static ClientError restart_needed(std::string carried) { return {Kind::restart_needed, std::move(carried), 0, {}}; }
  static ClientError parse(std::string reader_message) { return {Kind::parse, std::move(reader_message), 0, {}}; }
  static ClientError request_timeout() { return {Kind::request_timeout, {}, 0, {}}; }
  static ClientError other(std::string display) { return {Kind::other, std::move(display), 0, {}}; }

  // The client's own wording, as a log line would show it.
  std::string display() const;

  bool operator==(const ClientError&) const = default;
};

}  // namespace varlo_rpc
