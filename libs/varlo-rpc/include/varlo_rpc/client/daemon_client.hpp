#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "varlo_rpc/client/params.hpp"
#include "varlo_rpc/client/subscription.hpp"
#include "varlo_rpc/error.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/client.hpp"
#include "varlo_rpc/types/daemon_status.hpp"
#include "varlo_rpc/types/event.hpp"
#include "varlo_rpc/types/keys.hpp"
#include "varlo_rpc/types/logs.hpp"
#include "varlo_rpc/types/settings.hpp"
#include "varlo_rpc/types/site.hpp"
#include "varlo_rpc/types/site_requests.hpp"
#include "varlo_rpc/types/skills.hpp"

namespace varlo_rpc {

using Duration = std::chrono::steady_clock::duration;

// How long a call or a subscribe call may wait for its answer, from issuing it.
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{600};
// The whole WebSocket opening handshake.
inline constexpr std::chrono::seconds HANDSHAKE_TIMEOUT{10};
// The largest message sent or accepted, in bytes.
inline constexpr std::size_t MAX_MESSAGE_SIZE = 10 * 1024 * 1024;
inline constexpr std::size_t MAX_CALLS_IN_FLIGHT = 256;
inline constexpr std::size_t SUBSCRIPTION_BUFFER = 1024;
// The bytes of the items a subscription may hold beside its SUBSCRIPTION_BUFFER items: items near the message size
// would otherwise let one slow consumer hold gigabytes.
inline constexpr std::size_t SUBSCRIPTION_BUFFER_BYTES = 32 * 1024 * 1024;
// The client logs (warnings only) to the spdlog logger of this name when one is registered, else to the default one.
inline constexpr std::string_view CLIENT_LOGGER = "varlo_rpc::client";

// The settings of one connection. Production uses the defaults; tests shrink the durations and limits.
struct ClientOptions {
  Duration request_timeout = REQUEST_TIMEOUT;
  Duration handshake_timeout = HANDSHAKE_TIMEOUT;
  std::size_t max_message_size = MAX_MESSAGE_SIZE;
  std::size_t max_calls_in_flight = MAX_CALLS_IN_FLIGHT;
  std::size_t subscription_buffer = SUBSCRIPTION_BUFFER;
  // Taken as at least `max_message_size`, so that one item never ends a subscription when nothing else waits.
  std::size_t subscription_buffer_bytes = SUBSCRIPTION_BUFFER_BYTES;
  // The user the daemon must run as; our effective user when absent.
  std::optional<unsigned> peer_uid;
};

namespace detail {
class Connection;
// The result of a call that returns nothing: the answer's result must be null.
struct NoResult {};
}  // namespace detail

// The connected JSON-RPC client of the daemon, made by `connect_to_daemon`.
//
// It owns the socket and its background work (a reader task, a deadline task and the writer) on a strand of the
// executor it was connected on. Calls are multiplexed on the one connection by numeric ids starting at 0; answers may
// come in any order. No keep-alive pings are sent. It is used from
// any thread and any number of tasks at once; share it with a `std::shared_ptr`. Destroying it closes the
// connection with a WebSocket close handshake (bounded by the handshake time-out), which ends every subscription
// and fails every waiting call at once.
//
// Every operation reports failures as `ClientError` values; `TunnelError::from_client_error` makes them page
// errors. A call on a connection that has ended fails at once with `restart_needed`, carrying the reason.
//
// Cancellation: a call, subscribe or wait that is cancelled through the awaiting task's cancellation slot ends with
// an `other` error ("Request cancelled"); its answer, if it comes later, is dropped. As with every asio operation,
// a task whose cancellation was requested before it awaited gets the operation_aborted exception instead.
class DaemonClient {
 public:
  // An empty client, as a move leaves it: every call fails at once with `restart_needed`.
  DaemonClient() = default;
  explicit DaemonClient(std::shared_ptr<detail::Connection> connection);
  DaemonClient(DaemonClient&&) noexcept;
  DaemonClient& operator=(DaemonClient&&) noexcept;
  DaemonClient(const DaemonClient&) = delete;
  DaemonClient& operator=(const DaemonClient&) = delete;
  ~DaemonClient();

  // Calls `method` and reads its result as `T` (`void`: the result must be null; `json::RawJson`: the raw text).
  // Bounded by the connection's request time-out, or by `timeout` when given.
  template <class T>
  boost::asio::awaitable<std::expected<T, ClientError>> call(std::string method, Params params = {},
                                                             std::optional<Duration> timeout = {}) {
    auto text = co_await call_text(std::move(method), std::move(params), timeout);
    if (!text) co_return std::unexpected(std::move(text.error()));
    if constexpr (std::is_void_v<T>) {
      if (auto null = json::from_json<detail::NoResult>(*text); !null)
        co_return std::unexpected(ClientError::parse(null.error().to_string()));
      co_return std::expected<void, ClientError>();
    } else {
      auto value = json::from_json<T>(*text);
      if (!value) co_return std::unexpected(ClientError::parse(value.error().to_string()));
      co_return std::move(*value);
    }
  }

  // Starts a subscription: `method` with `params`, answered by the subscription id. Two ids are drawn, the second
  // kept for the `unsubscribe_method` call made when the subscription is let go.
  template <class Item>
  boost::asio::awaitable<std::expected<Subscription<Item>, ClientError>> subscribe(std::string method, Params params,
                                                                                   std::string unsubscribe_method) {
    auto raw = co_await subscribe_raw(std::move(method), std::move(params), std::move(unsubscribe_method));
    if (!raw) co_return std::unexpected(std::move(raw.error()));
    co_return Subscription<Item>(std::move(*raw));
  }

  // The result's JSON text of one call, unread.
  boost::asio::awaitable<std::expected<std::string, ClientError>> call_text(std::string method, Params params,
                                                                            std::optional<Duration> timeout = {});
  boost::asio::awaitable<std::expected<RawSubscription, ClientError>> subscribe_raw(std::string method, Params params,
                                                                                    std::string unsubscribe_method);

  // Method stubs: each writes its arguments as the method's positional parameters, in order; nothing is sent
  // until the result is awaited.
  boost::asio::awaitable<std::expected<ApiKey, ClientError>> key_rename(RenameKey request);
  boost::asio::awaitable<std::expected<Site, ClientError>> site_create(CreateSite request);
  boost::asio::awaitable<std::expected<Site, ClientError>> site_update(std::string id, UpdateSite update);
  boost::asio::awaitable<std::expected<Settings, ClientError>> settings_set(Settings settings);
  boost::asio::awaitable<std::expected<AgentSkill, ClientError>> skill_remove(SkillTarget target);
  boost::asio::awaitable<std::expected<AgentSkill, ClientError>> skill_install(SkillTarget target);
  // A path that is not UTF-8 fails before anything is sent (paths from the page always are).
  boost::asio::awaitable<std::expected<CloudflaredInfo, ClientError>> cloudflared_use(
      std::optional<std::filesystem::path> path);
  boost::asio::awaitable<std::expected<std::vector<LogLine>, ClientError>> logs(LogQuery query);
  boost::asio::awaitable<std::expected<void, ClientError>> signup(SignupRequest request);
  boost::asio::awaitable<std::expected<Subscription<LogLine>, ClientError>> subscribe_logs(LogQuery query);
  boost::asio::awaitable<std::expected<Subscription<Event>, ClientError>> subscribe_events();

  // Completes once the connection has ended (at once when it already has), with the transport failure that ended
  // it. Cancelled: completes with an `other` error ("Request cancelled").
  boost::asio::awaitable<ClientError> wait_until_closed();

  // Whether the connection has ended. A hint only: it may end right after.
  bool is_closed() const;

 private:
  std::shared_ptr<detail::Connection> connection_;
};

// The `daemon_down` error "varlo daemon is not reachable: " + the cause, hint "varlo daemon start".
TunnelError daemon_not_reachable(std::string_view text);
// An operating-system failure: its text, then " (os error N)".
TunnelError daemon_not_reachable(const std::error_code& error);
TunnelError daemon_not_reachable(const ClientError& error);

// The value of the x-varlo-client handshake header: the identity's compact JSON, or `internal` with the writer's
// text.
std::expected<std::string, TunnelError> client_header_value(const ClientInfo& info);

// Connects to the daemon at the endpoint of `socket_name` / `local_socket_name`, announcing `info` in the handshake.
// Fails with `daemon_down` for every failure to reach it (no socket, refused, a peer of another user, the handshake
// failed or took longer than the handshake time-out), `usage` for an identity that cannot be a header value and
// `internal` for one that cannot be written. Nothing is left open after a failure. Cancelled: ends as a failed
// attempt once the cancellation reaches the socket; the handshake stage ends at the latest at its time limit.
boost::asio::awaitable<std::expected<DaemonClient, TunnelError>> connect_to_daemon(ClientInfo info,
                                                                                   ClientOptions options = {});
// The same on a given socket path.
boost::asio::awaitable<std::expected<DaemonClient, TunnelError>> connect_to_socket(std::filesystem::path path,
                                                                                   ClientInfo info,
                                                                                   ClientOptions options = {});

}  // namespace varlo_rpc

template <>
struct varlo_rpc::json::Codec<varlo_rpc::detail::NoResult> {
  static void read(TextReader& r, varlo_rpc::detail::NoResult&) {
    if (r.peek_ws() != 'n') r.fail_here(messages::invalid_type(r.describe_unexpected(), "unit"));
    r.parse_null();
  }
};
