#pragma once

#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/daemon/daemon.hpp"
#include "varlo_rpc/client/daemon_client.hpp"
#include "varlo_rpc/client/params.hpp"
#include "varlo_rpc/error.hpp"

namespace varlo::core::commands {

// The one path of every daemon-call command: takes the connected client from `daemon` (or fails with its
// `daemon_down` error, sending nothing), sends `method` with `params` under the client's request time-out, and
// reads the result as `Result` (`void`: the result must be null). The client is let go as soon as the request has
// ended, before the outcome is looked at. Every failure of the call becomes a `TunnelError` through
// `TunnelError::from_client_error`. Logs nothing. Runs on the runtime's workers; not cancelled by anyone.
template <class Result>
boost::asio::awaitable<std::expected<Result, varlo_rpc::TunnelError>> call_daemon(
    std::shared_ptr<daemon::Daemon> daemon, std::string method, varlo_rpc::Params params) {
  using varlo_rpc::TunnelError;
  std::expected<Result, varlo_rpc::ClientError> outcome;
  {
    auto client = co_await daemon->client();
    if (!client) co_return std::unexpected(std::move(client.error()));
    outcome = co_await (*client)->template call<Result>(std::move(method), std::move(params));
  }
  if (!outcome) co_return std::unexpected(TunnelError::from_client_error(std::move(outcome.error())));
  if constexpr (std::is_void_v<Result>)
    co_return std::expected<void, TunnelError>();
  else
    co_return std::move(*outcome);
}

}  // namespace varlo::core::commands
