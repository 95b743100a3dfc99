#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "varlo_rpc/error.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

namespace detail {
class Connection;
struct SubscriptionState;
}  // namespace detail

// One live subscription, its items kept as JSON text. Made by `DaemonClient::subscribe`.
//
// Items are buffered by the client's reader as they arrive, so none is lost between the daemon's answer to the
// subscribe call and the first `next_text`. A subscription that falls more than the client's buffer limits behind, in
// items or in bytes, ends (with a warning in the log) instead of holding the shared reader up or growing without
// bound. Items count from their arrival until `next_text` hands them over.
//
// Letting go of it (destruction) sends the unsubscribe call while the connection lasts; the answer is not awaited.
// It keeps the connection's state alive but not the connection itself: when the last `DaemonClient` goes, the
// stream ends. One consumer at a time; it may move between threads.
class RawSubscription {
 public:
  RawSubscription() = default;
  RawSubscription(std::shared_ptr<detail::Connection> connection, std::shared_ptr<detail::SubscriptionState> state);
  RawSubscription(RawSubscription&&) noexcept;
  RawSubscription& operator=(RawSubscription&&) noexcept;
  RawSubscription(const RawSubscription&) = delete;
  RawSubscription& operator=(const RawSubscription&) = delete;
  ~RawSubscription();

  // The next item, in arrival order, or none once the stream has ended (connection closed, buffer overflow) and
  // every buffered item has been taken. Cancelled while waiting: completes with none; buffered items stay.
  boost::asio::awaitable<std::optional<std::string>> next_text();

  // The subscription id the daemon gave, as JSON text.
  const std::string& id() const;

 private:
  void release();

  std::shared_ptr<detail::Connection> connection_;
  std::shared_ptr<detail::SubscriptionState> state_;
  std::deque<std::string> taken_;  // a batch already taken from the reader's buffer
};

// A subscription whose items are read as `Item`.
template <class Item>
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(RawSubscription raw) : raw_(std::move(raw)) {}

  // The next item: the decoded value, or a parse error for an item that does not read as `Item` (the stream goes
  // on); none once the stream has ended. Cancellation as for `RawSubscription::next_text`.
  boost::asio::awaitable<std::optional<std::expected<Item, ClientError>>> next() {
    auto text = co_await raw_.next_text();
    if (!text) co_return std::nullopt;
    auto item = json::from_json<Item>(*text);
    if (!item) co_return std::expected<Item, ClientError>(std::unexpect, ClientError::parse(item.error().to_string()));
    co_return std::expected<Item, ClientError>(std::move(*item));
  }

  const std::string& id() const { return raw_.id(); }

 private:
  RawSubscription raw_;
};

}  // namespace varlo_rpc
