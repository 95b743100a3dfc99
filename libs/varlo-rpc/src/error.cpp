/*
 * Converts client failures into TunnelError values, and renders the text of a ClientError for
 * display.
 */
#include "varlo_rpc/error.hpp"

namespace varlo_rpc {

TunnelError TunnelError::daemon_down(std::string_view what) {
  return {ErrorCode::DaemonDown, std::string("varlo daemon is not reachable: ").append(what), "varlo daemon start", {}};
}

TunnelError TunnelError::internal(std::string message) { return {ErrorCode::Internal, std::move(message), {}, {}}; }

TunnelError TunnelError::from_client_error(ClientError error) {
  switch (error.kind) {
    case ClientError::Kind::error_response:
      // The numeric code is never consulted: only a readable `data` carries the daemon's own error.
      if (error.data) {
        // When data is absent or does not read as a TunnelError, the message becomes an internal
        // error.
        if (auto daemon_error = json::from_json<TunnelError>(*error.data)) return std::move(*daemon_error);
      }
      return internal(std::move(error.message));
    case ClientError::Kind::transport:
    case ClientError::Kind::restart_needed:
      // Both kinds map to the daemon-down error, with the client's message placed after its fixed
      // prefix.
      return daemon_down(error.message);
    case ClientError::Kind::parse:
    case ClientError::Kind::request_timeout:
    case ClientError::Kind::other:
      break;
  }
  // Parse, timeout and other errors fall through to here and take the text of display(). A
  // timeout, for example, becomes an internal error that reads Request timeout.
  return internal(error.display());
}

json::Value TunnelError::to_failure_body() const {
  // Holds only texts and a code, so it cannot fail.
  return *json::to_value(*this);
}

std::string ClientError::display() const {
  switch (kind) {
    case Kind::error_response:
      return message;
    case Kind::transport:
      return message;
    case Kind::restart_needed:
      // With the message x this gives: The background task closed x; restart required.
      return "The background task closed " + message + "; restart required";
    case Kind::parse:
      return "Parse error: " + message;
    case Kind::request_timeout:
      return "Request timeout";
    case Kind::other:
      return message;
  }
  return message;
}

}  // namespace varlo_rpc
