#include "varlo_rpc/client/daemon_client.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "connection.hpp"
#include "socket_path.hpp"
#include "varlo_rpc/client/endpoint.hpp"
#include "varlo_rpc/hop_stamps.hpp"

namespace varlo_rpc {
namespace {

namespace asio = boost::asio;

constexpr std::string_view NO_CONNECTION = "no connection";

// A header field value may hold tabs and any byte from 0x20 up, except DEL.
bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::error_code last_os_error() {
  return {errno, std::system_category()};
}

// Runs `operation` on the connection's strand and awaits it, passing on a cancellation of the awaiting task.
//
// A plain co_spawn(…, use_awaitable) would keep the forwarding signal in the awaiting task's slot and queue the emit
// on the strand with a raw pointer to it; with Boost 1.81 the task clears its slot as soon as the operation completes,
// so a cancellation that crosses the completion emits on freed memory. Here each wait has its own signal, shared by
// the forwarder in the task's slot and the queued emit, so it outlives both; it is emitted on the strand only.
template <class T>
asio::awaitable<T> on_strand(const detail::Strand& strand, asio::awaitable<T> operation) {
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto state = co_await asio::this_coro::cancellation_state;
  // The forwarder goes when the operation completes (or fails to start); a queued emit keeps the signal.
  struct Forwarder {
    asio::cancellation_slot slot;
    ~Forwarder() {
      if (slot.is_connected()) slot.clear();
    }
  } forwarder{state.slot()};
  if (forwarder.slot.is_connected())
    forwarder.slot.assign(
        [strand, signal](asio::cancellation_type type) { asio::post(strand, [signal, type] { signal->emit(type); }); });
  co_return co_await asio::co_spawn(strand, std::move(operation),
                                    asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
}

}  // namespace

// ---- parameters -------------------------------------------------------------------------------------------------

Params Params::from_json(const std::vector<std::string>& elements) {
  Params p;
  for (const auto& element : elements)
    p.add_json(element);
  return p;
}

Params& Params::add_json(std::string_view element) {
  begin_element();
  array_ += element;
  return *this;
}

// ---- subscriptions ----------------------------------------------------------------------------------------------

RawSubscription::RawSubscription(std::shared_ptr<detail::Connection> connection,
                                 std::shared_ptr<detail::SubscriptionState> state)
    : connection_(std::move(connection)), state_(std::move(state)) {}

RawSubscription::RawSubscription(RawSubscription&&) noexcept = default;

RawSubscription& RawSubscription::operator=(RawSubscription&& other) noexcept {
  if (this != &other) {
    release();
    connection_ = std::move(other.connection_);
    state_ = std::move(other.state_);
    taken_ = std::move(other.taken_);
  }
  return *this;
}

RawSubscription::~RawSubscription() {
  release();
}

void RawSubscription::release() {
  if (connection_ && state_) connection_->release(std::move(state_));
  connection_.reset();
  state_.reset();
}

asio::awaitable<std::optional<std::string>> RawSubscription::next_text() {
  if (!state_) co_return std::nullopt;
  // Items are taken from the reader's buffer in batches: one hop to the connection's strand per batch.
  if (taken_.empty()) taken_ = co_await on_strand(connection_->strand(), connection_->take_items(state_));
  if (taken_.empty()) co_return std::nullopt;
  std::string item = std::move(taken_.front());
  taken_.pop_front();
  state_->backlog.fetch_sub(1, std::memory_order_relaxed);
  state_->backlog_bytes.fetch_sub(item.size(), std::memory_order_relaxed);
  co_return item;
}

const std::string& RawSubscription::id() const {
  static const std::string none;
  return state_ ? state_->id : none;
}

// ---- the client -------------------------------------------------------------------------------------------------

DaemonClient::DaemonClient(std::shared_ptr<detail::Connection> connection) : connection_(std::move(connection)) {}
DaemonClient::DaemonClient(DaemonClient&&) noexcept = default;

DaemonClient& DaemonClient::operator=(DaemonClient&& other) noexcept {
  if (this != &other) {
    if (connection_) connection_->close();
    connection_ = std::move(other.connection_);
  }
  return *this;
}

DaemonClient::~DaemonClient() {
  if (connection_) connection_->close();
}

asio::awaitable<std::expected<std::string, ClientError>> DaemonClient::call_text(std::string method, Params params,
                                                                                 std::optional<Duration> timeout) {
  auto connection = connection_;
  if (!connection) co_return std::unexpected(ClientError::restart_needed(std::string(NO_CONNECTION)));
  auto limit = timeout.value_or(connection->options().request_timeout);
  hops::stamp("client_call");
  auto outcome =
      co_await on_strand(connection->strand(), connection->run_call(std::move(method), std::move(params), limit));
  hops::stamp("call_returned");
  co_return outcome;
}

asio::awaitable<std::expected<RawSubscription, ClientError>> DaemonClient::subscribe_raw(
    std::string method, Params params, std::string unsubscribe_method) {
  auto connection = connection_;
  if (!connection) co_return std::unexpected(ClientError::restart_needed(std::string(NO_CONNECTION)));
  auto state = co_await on_strand(connection->strand(), connection->run_subscribe(std::move(method), std::move(params),
                                                                                  std::move(unsubscribe_method)));
  if (!state) co_return std::unexpected(std::move(state.error()));
  co_return RawSubscription(std::move(connection), std::move(*state));
}

asio::awaitable<ClientError> DaemonClient::wait_until_closed() {
  auto connection = connection_;
  if (!connection) co_return ClientError::transport(std::string(NO_CONNECTION));
  co_return co_await on_strand(connection->strand(), connection->run_wait_closed());
}

bool DaemonClient::is_closed() const {
  return !connection_ || connection_->is_closed();
}

// ---- connecting -------------------------------------------------------------------------------------------------

TunnelError daemon_not_reachable(std::string_view text) {
  return TunnelError::daemon_down(text);
}

TunnelError daemon_not_reachable(const std::error_code& error) {
  return TunnelError::daemon_down(error.message() + " (os error " + std::to_string(error.value()) + ")");
}

TunnelError daemon_not_reachable(const ClientError& error) {
  return TunnelError::daemon_down(error.display());
}

std::expected<std::string, TunnelError> client_header_value(const ClientInfo& info) {
  auto text = json::to_json(info);
  if (!text) return std::unexpected(TunnelError::internal(text.error().message));
  return std::move(*text);
}

asio::awaitable<std::expected<DaemonClient, TunnelError>> connect_to_daemon(ClientInfo info, ClientOptions options) {
  auto path = local_socket_name(socket_name());
  if (!path) co_return std::unexpected(daemon_not_reachable(path.error()));
  co_return co_await connect_to_socket(std::move(*path), std::move(info), std::move(options));
}

asio::awaitable<std::expected<DaemonClient, TunnelError>> connect_to_socket(std::filesystem::path path, ClientInfo info,
                                                                            ClientOptions options) {
  if (auto bad = detail::check_socket_path(path.native())) co_return std::unexpected(daemon_not_reachable(bad));

  // The strand's own hand-offs (a waiting call resumed by the reader, the strand rescheduled behind the handler that
  // filled it) continue the handler that caused them. Marked so, a worker of a pool queues them for itself rather
  // than waking another worker for each, which would carry the call to a thread just woken; a hand-off from outside
  // the pool is queued and wakes a worker as before.
  auto strand =
      asio::make_strand(asio::prefer(co_await asio::this_coro::executor, asio::execution::relationship.continuation));
  // Close-on-exec from its creation: a program started meanwhile by another thread must never hold our connection.
  // (Asio opens its sockets without the flag.)
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) co_return std::unexpected(daemon_not_reachable(last_os_error()));
  detail::UnixSocket socket(strand, asio::local::stream_protocol(), fd);
  auto [ec] = co_await socket.async_connect(asio::local::stream_protocol::endpoint(path.native()),
                                            asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(daemon_not_reachable(std::error_code(ec.value(), std::system_category())));

  // Only a daemon of our own user may hear our calls (they carry API keys).
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    co_return std::unexpected(daemon_not_reachable(last_os_error()));
  unsigned expected_uid = options.peer_uid.value_or(geteuid());
  if (peer.uid != expected_uid)
    co_return std::unexpected(
        daemon_not_reachable("the daemon socket is served by another user (uid " + std::to_string(peer.uid) + ")"));

  auto header = client_header_value(info);
  if (!header) co_return std::unexpected(std::move(header.error()));
  if (!is_valid_header_value(*header))
    co_return std::unexpected(
        TunnelError::with_code(ErrorCode::Usage, "invalid client name: failed to parse header value"));

  auto connection = std::make_shared<detail::Connection>(std::move(socket), strand, std::move(options));
  auto opened = co_await on_strand(strand, connection->open(std::move(*header)));
  if (!opened) co_return std::unexpected(daemon_not_reachable(opened.error()));
  co_return DaemonClient(std::move(connection));
}

}  // namespace varlo_rpc
