#include "connection.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>

#include "frame.hpp"
#include "log.hpp"
#include "varlo_rpc/hop_stamps.hpp"
#include "varlo_rpc/json/writer.hpp"
#include "varlo_rpc/printable.hpp"

namespace varlo_rpc::detail {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// The handshake's Host line; the name is never resolved, the byte stream is the socket.
constexpr std::string_view HOST = "localhost";
constexpr std::string_view CANCELLED = "Request cancelled";

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

std::string os_error_text(int value, const std::string& message) {
  return message + " (os error " + std::to_string(value) + ")";
}

std::string failure_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return os_error_text(ec.value(), ec.message());
  return ec.message();
}

std::string envelope(std::uint64_t id, std::string_view method, const Params& params) {
  std::string out;
  out.reserve(48 + method.size());
  out += R"({"jsonrpc":"2.0","id":)";
  json::write_unsigned(out, id);
  out += R"(,"method":)";
  json::write_string(out, method);
  if (!params.empty()) {
    out += R"(,"params":)";
    out += params.array_text();
  }
  out += '}';
  return out;
}

}  // namespace

std::string format_duration(Duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns % 1'000'000'000 == 0) return std::to_string(ns / 1'000'000'000) + "s";
  if (ns % 1'000'000 == 0) return std::to_string(ns / 1'000'000) + "ms";
  if (ns % 1'000 == 0) return std::to_string(ns / 1'000) + "µs";
  return std::to_string(ns) + "ns";
}

asio::awaitable<bool> Waker::wait() {
  auto [ec] = co_await channel_.async_receive(as_result);
  co_return !ec;
}

Connection::Connection(UnixSocket socket, Strand strand, ClientOptions options)
    : strand_(std::move(strand)),
      ws_(std::move(socket)),
      options_(std::move(options)),
      deadline_timer_(strand_, asio::steady_timer::time_point::max()),
      closed_signal_(strand_, asio::steady_timer::time_point::max()) {}

asio::awaitable<std::expected<void, ClientError>> Connection::open(std::string header_value) {
  auto self = shared_from_this();
  // The request lines in a fixed order, with our one header before the version line. Beast puts the version
  // line before any decoration, so the fields are laid out again here.
  ws_.set_option(websocket::stream_base::decorator([header = std::move(header_value)](websocket::request_type& req) {
    std::string key(req[http::field::sec_websocket_key]);
    req.clear();
    req.insert(http::field::host, HOST);
    req.insert(http::field::upgrade, "websocket");
    req.insert(http::field::connection, "Upgrade");
    req.insert(http::field::sec_websocket_key, key);
    req.insert("x-varlo-client", header);
    req.insert(http::field::sec_websocket_version, "13");
  }));
  ws_.read_message_max(options_.max_message_size);
  ws_.auto_fragment(false);

  // The time limit closes the socket, which ends whatever step of the handshake is under way. `done` keeps a
  // limit that fired just as the handshake finished from closing a connection that is already live.
  struct Limit {
    bool done = false;
    bool fired = false;
  };
  auto limit = std::make_shared<Limit>();
  asio::steady_timer timer(strand_, options_.handshake_timeout);
  timer.async_wait([self, limit](boost::system::error_code ec) {
    if (ec || limit->done) return;
    limit->fired = true;
    boost::system::error_code ignored;
    beast::get_lowest_layer(self->ws_).close(ignored);
  });
  websocket::response_type response;
  auto [ec] = co_await ws_.async_handshake(response, HOST, "/", as_result);
  limit->done = true;
  timer.cancel();

  std::optional<std::string> failure;
  if (limit->fired)
    failure = "Connection timeout exceeded: " + format_duration(options_.handshake_timeout);
  else if (ec == websocket::error::upgrade_declined)
    failure = "Connection rejected with status code: " + std::to_string(response.result_int());
  else if (ec)
    failure = failure_text(ec);
  if (failure) {
    shut();
    co_return std::unexpected(ClientError::transport(std::move(*failure)));
  }

  // From now on the time limit bounds only our own close handshake; no keep-alive pings.
  ws_.set_option(websocket::stream_base::timeout{options_.handshake_timeout, websocket::stream_base::none(), false});
  ws_.text(true);
  asio::co_spawn(strand_, read_loop(self), asio::detached);
  asio::co_spawn(strand_, deadline_loop(self), asio::detached);
  co_return std::expected<void, ClientError>();
}

std::optional<ClientError> Connection::refuse(const Params& params) const {
  if (closed_) return ClientError::restart_needed(end_reason_);
  if (params.failure()) return ClientError::other(*params.failure());
  if (pending_.size() >= options_.max_calls_in_flight) return ClientError::other("Max concurrent requests exceeded");
  return std::nullopt;
}

asio::awaitable<std::expected<std::string, ClientError>> Connection::await_answer(PendingCall& call, std::uint64_t id,
                                                                                  std::string request) {
  if (request.size() > options_.max_message_size)
    co_return std::unexpected(ClientError::other("Request of " + std::to_string(request.size()) +
                                                 " bytes exceeds the size limit of " +
                                                 std::to_string(options_.max_message_size) + " bytes"));
  pending_.emplace(id, &call);
  // The entry must not outlive this frame, whichever way the frame ends.
  struct Unregister {
    Connection* connection;
    std::uint64_t id;
    ~Unregister() { connection->pending_.erase(id); }
  } unregister{this, id};
  watch_deadline(call.deadline);
  send(std::move(request));
  while (!call.outcome)
    if (!co_await call.waker.wait()) co_return std::unexpected(ClientError::other(std::string(CANCELLED)));
  hops::stamp("call_resumed");
  co_return std::move(*call.outcome);
}

asio::awaitable<std::expected<std::string, ClientError>> Connection::run_call(std::string method, Params params,
                                                                              Duration timeout) {
  hops::stamp("on_strand");
  auto self = shared_from_this();
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
  if (auto refused = refuse(params)) co_return std::unexpected(std::move(*refused));
  std::uint64_t id = next_id_++;
  PendingCall call(strand_, std::chrono::steady_clock::now() + timeout);
  co_return co_await await_answer(call, id, envelope(id, method, params));
}

asio::awaitable<std::expected<std::shared_ptr<SubscriptionState>, ClientError>> Connection::run_subscribe(
    std::string method, Params params, std::string unsubscribe_method) {
  auto self = shared_from_this();
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
  if (auto refused = refuse(params)) co_return std::unexpected(std::move(*refused));
  std::uint64_t id = next_id_++;
  PendingCall call(strand_, std::chrono::steady_clock::now() + options_.request_timeout);
  call.subscribe_method = &method;
  call.unsubscribe_method = &unsubscribe_method;
  call.unsubscribe_id = next_id_++;
  auto answer = co_await await_answer(call, id, envelope(id, method, params));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::move(call.subscription);
}

asio::awaitable<ClientError> Connection::run_wait_closed() {
  auto self = shared_from_this();
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
  if (!closed_) co_await closed_signal_.async_wait(as_result);
  if (!closed_) co_return ClientError::other(std::string(CANCELLED));
  co_return ClientError::transport(end_reason_);
}

asio::awaitable<std::deque<std::string>> Connection::take_items(std::shared_ptr<SubscriptionState> state) {
  auto self = shared_from_this();
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
  while (state->items.empty() && !state->ended)
    if (!co_await state->waker.wait()) break;
  std::deque<std::string> batch;
  batch.swap(state->items);
  co_return batch;
}

void Connection::close() {
  asio::post(strand_, [self = shared_from_this()] {
    self->end("the connection was closed by the client");
    self->start_close(websocket::close_code::normal);
  });
}

void Connection::start_close(websocket::close_code code) {
  // One close handshake per stream, begun on the strand: Beast allows one close operation in flight beside one read
  // and one write, and asserts when a second close reaches the stream after the first has sent its frame.
  if (closing_) return;
  closing_ = true;
  // Not open: the daemon's close is being answered or the stream failed; the reader or the writer that saw it
  // shuts the socket.
  if (!ws_.is_open()) return;
  // A write under way finishes first; the reader, if waiting, ends once the daemon's answering close is read. The
  // time limit set after the handshake bounds a daemon that never answers.
  ws_.async_close(code, [self = shared_from_this()](boost::system::error_code) { self->shut(); });
}

void Connection::release(std::shared_ptr<SubscriptionState> state) {
  asio::post(strand_, [self = shared_from_this(), state = std::move(state)] {
    if (state->ended) return;  // the connection or an overflow already ended it
    state->ended = true;
    if (auto it = self->subscriptions_.find(state->id); it != self->subscriptions_.end() && it->second == state)
      self->subscriptions_.erase(it);
    self->send_unsubscribe(*state);
  });
}

void Connection::send(std::string message) {
  outbox_.push_back(std::move(message));
  if (!writing_) write_next();
}

// The end of one write, on the strand. It continues the work of the thread that wrote: a message that went out at
// once completes on that thread when it is free, rather than in a worker woken for it, which would then hold the
// strand, and the daemon's answer behind it, until it has woken.
struct Connection::Written {
  std::shared_ptr<Connection> self;

  void operator()(boost::system::error_code ec, std::size_t) const {
    hops::stamp("client_written");
    self->writing_ = false;
    if (self->closed_) return;
    if (ec) {
      self->end(failure_text(ec));
      self->shut();
      return;
    }
    self->outbox_.pop_front();
    if (!self->outbox_.empty()) self->write_next();
  }

  friend bool asio_handler_is_continuation(Written*) { return true; }
};

void Connection::write_next() {
  writing_ = true;
  hops::stamp("client_write");
  // A plain completion handler rather than a writer task: an idle connection writes at once, without first waking
  // a task. The handler runs on the socket's executor, the strand.
  ws_.async_write(asio::buffer(outbox_.front()), Written{shared_from_this()});
}

void Connection::send_unsubscribe(SubscriptionState& state) {
  if (state.unsubscribed || closed_) return;
  state.unsubscribed = true;
  // Its answer carries an id below the counter that no call waits for, so the reader drops it.
  send(envelope(state.unsubscribe_id, state.unsubscribe_method, Params::from_json({state.id})));
}

void Connection::watch_deadline(std::chrono::steady_clock::time_point deadline) {
  if (deadline < deadline_timer_.expiry()) deadline_timer_.expires_at(deadline);  // wakes the loop to re-arm
}

asio::awaitable<void> Connection::deadline_loop([[maybe_unused]] std::shared_ptr<Connection> self) {
  while (!closed_) {
    auto [ec] = co_await deadline_timer_.async_wait(as_result);
    if (closed_) co_return;
    if (ec) continue;  // re-armed earlier
    auto now = std::chrono::steady_clock::now();
    auto next = asio::steady_timer::time_point::max();
    for (auto it = pending_.begin(); it != pending_.end();) {
      PendingCall& call = *it->second;
      if (call.deadline <= now) {
        call.outcome = std::unexpected(ClientError::request_timeout());
        call.waker.wake();
        it = pending_.erase(it);
      } else {
        next = std::min(next, call.deadline);
        ++it;
      }
    }
    deadline_timer_.expires_at(next);
  }
}

asio::awaitable<void> Connection::read_loop([[maybe_unused]] std::shared_ptr<Connection> self) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, size] = co_await ws_.async_read(buffer, as_result);
    hops::stamp("client_read");
    if (ec) {
      if (ec == websocket::error::closed)
        end("the daemon closed the connection");
      else
        end(failure_text(ec));
      shut();
      co_return;
    }
    auto data = buffer.cdata();
    if (auto violation = dispatch(std::string_view(static_cast<const char*>(data.data()), data.size()))) {
      end("invalid message from the daemon: " + *violation);
      start_close(websocket::close_code::protocol_error);
      co_return;
    }
    buffer.consume(buffer.size());
  }
}

std::optional<std::string> Connection::dispatch(std::string_view text) {
  auto frame = read_frame(text, next_id_);
  if (auto* violation = std::get_if<ViolationFrame>(&frame)) return std::move(violation->text);
  if (auto* answer = std::get_if<AnswerFrame>(&frame))
    on_response(answer->id, answer->message);
  else if (auto* item = std::get_if<ItemFrame>(&frame))
    on_item(item->subscription, item->item);
  else if (auto* ended = std::get_if<SubscriptionEndFrame>(&frame))
    on_subscription_end(ended->subscription);
  return std::nullopt;
}

void Connection::on_response(std::uint64_t id, const Incoming& m) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // a late answer to a call that gave up, or to an unsubscribe call
  PendingCall& call = *it->second;
  pending_.erase(it);
  if (m.has_error) {
    std::optional<std::string> data;
    if (m.error_data) data.emplace(*m.error_data);
    call.outcome = std::unexpected(ClientError::error_response(m.error_code, m.error_message, std::move(data)));
  } else if (call.subscribe_method != nullptr) {
    // Registered here, by the reader, so that items sent right after the answer are kept for the subscriber.
    auto subscription_id = canonical_subscription_id(*m.result);
    if (!subscription_id) {
      call.outcome = std::unexpected(ClientError::parse(std::move(subscription_id.error())));
    } else {
      auto state = std::make_shared<SubscriptionState>(strand_, *subscription_id, *call.subscribe_method,
                                                       *call.unsubscribe_method, call.unsubscribe_id);
      auto [slot, added] = subscriptions_.try_emplace(*subscription_id, state);
      if (!added) {
        // The daemon gave out an id that is still live; the older stream can no longer be told apart.
        slot->second->ended = true;
        slot->second->waker.wake();
        slot->second = state;
      }
      call.subscription = std::move(state);
      call.outcome = std::move(*subscription_id);
    }
  } else {
    call.outcome = std::string(*m.result);
  }
  call.waker.wake();
}

void Connection::on_item(const std::string& subscription, std::string_view item) {
  auto it = subscriptions_.find(subscription);
  if (it == subscriptions_.end()) return;  // let go already, or never ours
  SubscriptionState& state = *it->second;
  // Holding the reader up would stall every call; buffering on would grow without bound. An item is never larger
  // than a message, so one alone always fits the byte bound.
  const std::size_t byte_bound = std::max(options_.subscription_buffer_bytes, options_.max_message_size);
  std::optional<std::string> overflow;
  if (state.backlog.load(std::memory_order_relaxed) >= options_.subscription_buffer)
    overflow = std::to_string(options_.subscription_buffer) + " items";
  else if (state.backlog_bytes.load(std::memory_order_relaxed) + item.size() > byte_bound)
    overflow = std::to_string(byte_bound) + " bytes";
  if (overflow) {
    client_log()->warn("subscription {} {} ended: its consumer fell more than {} behind", state.method,
                       printable(state.id), *overflow);
    state.ended = true;
    state.waker.wake();
    send_unsubscribe(state);
    subscriptions_.erase(it);
    return;
  }
  state.items.emplace_back(item);
  state.backlog.fetch_add(1, std::memory_order_relaxed);
  state.backlog_bytes.fetch_add(item.size(), std::memory_order_relaxed);
  state.waker.wake();
}

void Connection::on_subscription_end(const std::string& subscription) {
  auto it = subscriptions_.find(subscription);
  if (it == subscriptions_.end()) return;
  // The daemon let it go: its stream ends after the items already buffered, and no unsubscribe call follows.
  SubscriptionState& state = *it->second;
  state.unsubscribed = true;
  state.ended = true;
  state.waker.wake();
  subscriptions_.erase(it);
}

void Connection::end(std::string reason) {
  if (closed_) return;
  closed_ = true;
  closed_flag_.store(true, std::memory_order_release);
  end_reason_ = std::move(reason);
  for (auto& [id, call] : pending_) {
    call->outcome = std::unexpected(ClientError::restart_needed(end_reason_));
    call->waker.wake();
  }
  pending_.clear();
  for (auto& [id, state] : subscriptions_) {
    state->ended = true;
    state->waker.wake();
  }
  subscriptions_.clear();
  if (!writing_) outbox_.clear();  // a write under way still holds its message
  deadline_timer_.cancel();
  closed_signal_.cancel();
}

void Connection::shut() {
  boost::system::error_code ignored;
  beast::get_lowest_layer(ws_).close(ignored);
}

}  // namespace varlo_rpc::detail
