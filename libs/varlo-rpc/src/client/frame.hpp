#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What one text message from the daemon is, read without any connection state but the id counter. The connection
// acts on the result; the reading alone can be fed any bytes.
namespace varlo_rpc::detail {

// One message from the daemon, its parts kept as views into the message's text.
struct Incoming {
  std::optional<std::string_view> id;
  std::optional<std::string_view> result;
  bool has_error = false;
  std::int64_t error_code = 0;
  std::string error_message;
  std::optional<std::string_view> error_data;
  bool has_method = false;
  std::optional<std::string_view> subscription;
  std::optional<std::string_view> item;
  std::optional<std::string_view> subscription_error;
};

// An answer to one of our calls: `id` is below the counter, and the message holds a result or an error.
struct AnswerFrame {
  std::uint64_t id = 0;
  Incoming message;
};
// One subscription item; `subscription` is the id in canonical form.
struct ItemFrame {
  std::string subscription;
  std::string_view item;
};
// The daemon ended a subscription itself: a notification with an error instead of an item.
struct SubscriptionEndFrame {
  std::string subscription;
};
// A message of no use to us (a notification without a readable subscription item).
struct IgnoredFrame {};
// A message that breaks the protocol; the connection ends with this text.
struct ViolationFrame {
  std::string text;
};
using Frame = std::variant<AnswerFrame, ItemFrame, SubscriptionEndFrame, IgnoredFrame, ViolationFrame>;

// Reads one text message. `next_id` is the first id not yet drawn: an answer to a later one was never asked for.
Frame read_frame(std::string_view text, std::uint64_t next_id);

// A subscription id as one canonical text (the daemon may send a number or a string), so that items are matched
// whatever escapes or spacing the daemon used; the reader's failure text otherwise.
std::expected<std::string, std::string> canonical_subscription_id(std::string_view raw);

}  // namespace varlo_rpc::detail
