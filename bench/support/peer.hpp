#pragma once
// What the benchmarks' daemon peers share: connecting to the daemon the app is connected to.
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "varlo_rpc/client/daemon_client.hpp"

namespace varlo_bench {

// Connects `client` to the daemon's endpoint, found as the app finds it; the failure's text, empty when connected.
inline boost::asio::awaitable<std::string> connect_peer(varlo_rpc::DaemonClient& client) {
  // Arguments are made before each co_await: GCC mishandles temporaries inside a co_await expression.
  varlo_rpc::ClientInfo info{varlo_rpc::ClientKind::Cli, "bench"};
  auto connected = co_await varlo_rpc::connect_to_daemon(std::move(info));
  if (!connected) co_return connected.error().message;
  client = std::move(*connected);
  co_return std::string();
}

}  // namespace varlo_bench
