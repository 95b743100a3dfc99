#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "frame.hpp"
#include "varlo_rpc/client/daemon_client.hpp"

namespace varlo_rpc::detail {

using Strand = boost::asio::strand<boost::asio::any_io_executor>;
using UnixSocket = boost::asio::local::stream_protocol::socket;
using WebSocket = boost::beast::websocket::stream<UnixSocket>;

// Wakes one waiting coroutine on the strand. A wake-up given while nobody waits is kept (one at most), so waiters
// re-check their condition in a loop. Unlike a timer it never touches the reactor's timer queue.
class Waker {
 public:
  explicit Waker(Strand strand) : channel_(std::move(strand), 1) {}
  void wake() { channel_.try_send(boost::system::error_code()); }
  // False when the wait was cancelled.
  boost::asio::awaitable<bool> wait();

 private:
  boost::asio::experimental::channel<void(boost::system::error_code)> channel_;
};

// What the reader keeps of one subscription. Touched on the connection's strand only, except the backlog's counts.
struct SubscriptionState {
  SubscriptionState(Strand strand, std::string id, std::string method, std::string unsubscribe_method,
                    std::uint64_t unsubscribe_id)
      : id(std::move(id)),
        method(std::move(method)),
        unsubscribe_method(std::move(unsubscribe_method)),
        unsubscribe_id(unsubscribe_id),
        waker(std::move(strand)) {}

  const std::string id;  // as canonical JSON text: a number or a string
  const std::string method;
  const std::string unsubscribe_method;
  const std::uint64_t unsubscribe_id;

  std::deque<std::string> items;
  bool ended = false;
  bool unsubscribed = false;
  Waker waker;  // woken when an item arrives or the stream ends
  // The items routed to it and not yet handed to its consumer, and their bytes.
  std::atomic<std::size_t> backlog{0};
  std::atomic<std::size_t> backlog_bytes{0};
};

// One answer awaited by a call: lives in the awaiting coroutine's frame, registered by id while it waits.
struct PendingCall {
  PendingCall(Strand strand, std::chrono::steady_clock::time_point deadline)
      : waker(std::move(strand)), deadline(deadline) {}
  Waker waker;  // woken when the outcome is set
  std::chrono::steady_clock::time_point deadline;
  std::optional<std::expected<std::string, ClientError>> outcome;
  // Subscribe calls only: the state the reader registers as soon as the answer arrives.
  const std::string* subscribe_method = nullptr;
  const std::string* unsubscribe_method = nullptr;
  std::uint64_t unsubscribe_id = 0;
  std::shared_ptr<SubscriptionState> subscription;
};

// The live connection. Every member is touched on `strand_` only, except `closed_flag_`.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(UnixSocket socket, Strand strand, ClientOptions options);

  const Strand& strand() const { return strand_; }
  WebSocket& websocket() { return ws_; }
  const ClientOptions& options() const { return options_; }

  // On the strand: the opening handshake bounded by the handshake time-out; then the reader and writer start.
  boost::asio::awaitable<std::expected<void, ClientError>> open(std::string header_value);

  // On the strand: one call; the result's raw text.
  boost::asio::awaitable<std::expected<std::string, ClientError>> run_call(std::string method, Params params,
                                                                           Duration timeout);
  boost::asio::awaitable<std::expected<std::shared_ptr<SubscriptionState>, ClientError>> run_subscribe(
      std::string method, Params params, std::string unsubscribe_method);
  boost::asio::awaitable<ClientError> run_wait_closed();
  // On the strand: the buffered items of a subscription, waiting for one when there are none; empty once it ended
  // or when cancelled.
  boost::asio::awaitable<std::deque<std::string>> take_items(std::shared_ptr<SubscriptionState> state);

  // From any thread.
  void close();
  void release(std::shared_ptr<SubscriptionState> state);
  bool is_closed() const { return closed_flag_.load(std::memory_order_acquire); }

 private:
  // Why a call cannot be made now, if it cannot.
  std::optional<ClientError> refuse(const Params& params) const;
  // Sends `request` and waits for its answer. `call` lives in the caller's frame, which outlives this one.
  boost::asio::awaitable<std::expected<std::string, ClientError>> await_answer(PendingCall& call, std::uint64_t id,
                                                                               std::string request);
  boost::asio::awaitable<void> read_loop(std::shared_ptr<Connection> self);
  // Fails the calls whose deadline has passed. One timer for all calls, re-armed only when a call's deadline is
  // earlier than every other: most calls never touch the reactor's timer.
  boost::asio::awaitable<void> deadline_loop(std::shared_ptr<Connection> self);
  void watch_deadline(std::chrono::steady_clock::time_point deadline);

  // Queues a message; the first one of an idle writer is written at once.
  void send(std::string message);
  void write_next();
  struct Written;
  void send_unsubscribe(SubscriptionState& state);
  // Handles one message from the daemon; a text when the message breaks the protocol.
  std::optional<std::string> dispatch(std::string_view text);
  void on_response(std::uint64_t id, const Incoming& m);
  void on_item(const std::string& subscription, std::string_view item);
  void on_subscription_end(const std::string& subscription);
  // Marks the connection ended: waiting calls fail, streams end, waiters of `run_wait_closed` wake.
  void end(std::string reason);
  // Begins our close handshake, once; the socket is shut when it ends, however it ends.
  void start_close(boost::beast::websocket::close_code code);
  // Closes the socket itself.
  void shut();

  Strand strand_;
  WebSocket ws_;
  ClientOptions options_;
  std::uint64_t next_id_ = 0;
  std::unordered_map<std::uint64_t, PendingCall*> pending_;
  std::unordered_map<std::string, std::shared_ptr<SubscriptionState>> subscriptions_;
  std::deque<std::string> outbox_;
  bool writing_ = false;
  boost::asio::steady_timer deadline_timer_;
  boost::asio::steady_timer closed_signal_;  // never expires; cancelled when the connection ends
  bool closed_ = false;
  bool closing_ = false;  // our close handshake was begun
  std::string end_reason_;
  std::atomic<bool> closed_flag_{false};
};

// "10s", "50ms": how a time limit is shown in an error text.
std::string format_duration(Duration d);

}  // namespace varlo_rpc::detail
