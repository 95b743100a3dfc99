#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/commands/app.hpp"
#include "core/daemon/daemon.hpp"
#include "core/page_event.hpp"
#include "varlo_rpc/client/subscription.hpp"
#include "varlo_rpc/error.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/logs.hpp"

// Following the daemon's log live for the page: `logs_follow` subscribes with a query and answers a follow id, and
// a relay task sends every line that arrives to every window as "followed-log" until the follow ends.
namespace varlo::core::commands {

// One log line of a follow, as the page receives it.
struct FollowedLog {
  std::uint32_t follow = 0;
  varlo_rpc::LogLine line;
  bool operator==(const FollowedLog&) const = default;
};

constexpr auto record_decl(std::type_identity<FollowedLog>) {
  return varlo_rpc::json::record<FollowedLog>("FollowedLog", daemon::DAEMON_MODULE,
                                              " One line from a `logs_follow` subscription.")
      .with(varlo_rpc::json::required_field("follow", &FollowedLog::follow),
            varlo_rpc::json::required_field("line", &FollowedLog::line));
}

constexpr auto event_decl(std::type_identity<FollowedLog>) {
  return core::page_event("followed-log");
}

// While it waits for a page, a followed line counts among its source's lines, with the daemon's `log` events.
inline PageEventMerge page_event_merge(const FollowedLog& followed) {
  return {PageEventMerge::Rule::log_line, followed.line.source};
}

// Page command, a task. Takes the connected client (or fails with its `daemon_down` error), subscribes to the
// daemon's log with `query` (a refused or failed subscription fails as a daemon call does, and nothing is
// registered), lets the client go, starts the relay, registers it with `daemon` and answers the follow id. The
// relay may send its first lines before this answer reaches the page. Logs nothing.
boost::asio::awaitable<std::expected<std::uint32_t, varlo_rpc::TunnelError>> logs_follow(
    commands::App app, std::shared_ptr<daemon::Daemon> daemon, varlo_rpc::LogQuery query);

}  // namespace varlo::core::commands
