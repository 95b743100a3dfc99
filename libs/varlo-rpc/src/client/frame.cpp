/*
 * Classifies one text message from the daemon as a frame. read_incoming walks the top-level object
 * once and captures the raw text of id, result, the subscription parts and the error's data as
 * views into the message. read_frame then picks answer, item, subscription end, ignored or
 * violation. Any reading failure becomes a violation that carries the reader's text. Captured
 * parts are views, so the message text must outlive any AnswerFrame or ItemFrame built from it.
 */
#include "frame.hpp"

#include <charconv>

#include "varlo_rpc/json/messages.hpp"
#include "varlo_rpc/json/text_reader.hpp"
#include "varlo_rpc/json/writer.hpp"

namespace varlo_rpc::detail {

namespace {

// The raw text of the value at the reader's place.
std::string_view capture(json::TextReader& r) {
  // Skips blanks first, so the captured view starts at the value itself and not at the whitespace
  // before it.
  r.peek_ws();
  std::size_t start = r.offset();
  r.skip_value();
  return r.text().substr(start, r.offset() - start);
}

}  // namespace

// A quoted id is decoded and written again, so two spellings of one string with different escapes
// give one text. A number must read as a positive-kind integer, so a negative or fractional id
// fails with the reader's message.
std::expected<std::string, std::string> canonical_subscription_id(std::string_view raw) {
  try {
    json::TextReader r(raw);
    std::string out;
    char c = r.peek_ws();
    if (c == '"') {
      std::string text;
      r.parse_string(text);
      json::write_string(out, text);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      auto n = r.parse_number();
      if (n.kind != json::Number::Kind::positive)
        r.fail_here(json::messages::invalid_type(json::messages::met_number(n), "a subscription id"));
      json::write_unsigned(out, n.u);
    } else {
      r.fail_here(json::messages::invalid_type(r.describe_unexpected(), "a subscription id"));
    }
    return out;
  } catch (json::ReadFailure& f) {
    return std::unexpected(f.error.to_string());
  }
}

namespace {

// The daemon's own text in a violation, cut short: the reason travels to the page and the log.
std::string quoted(std::string_view raw) {
  constexpr std::size_t LIMIT = 64;
  if (raw.size() <= LIMIT) return std::string(raw);
  // Cut at a character boundary.
  std::size_t end = LIMIT;
  // If byte 64 is a UTF-8 continuation byte (10xxxxxx), this backs up to the lead byte of its
  // character, so that character is dropped whole. For ASCII text the cut stays at 64.
  while (end > 0 && (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80)
    --end;
  return std::string(raw.substr(0, end)) + "…";
}

std::optional<std::uint64_t> numeric_id(std::string_view raw) {
  std::uint64_t id = 0;
  // from_chars takes no sign, blank or quote, so a quoted id, a negative id or the text null fails
  // here, as does a value beyond uint64. The end check rejects trailing text: for 3.5 it stops
  // after the 3.
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), id);
  if (ec != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return id;
}

// Walks the members of the object at the reader's place (`what` names it in the failure for anything else):
// `on_member(key)` reads or skips each value.
template <class F>
void for_each_member(json::TextReader& r, std::string_view what, F on_member) {
  if (r.peek_ws() != '{') r.fail_here(json::messages::invalid_type(r.describe_unexpected(), what));
  r.enter();
  r.advance();
  bool first = true;
  std::string scratch;
  while (r.next_key(first)) {
    std::string key(r.parse_string_view(scratch));
    r.parse_colon();
    on_member(key);
  }
  r.end_object();
  r.leave();
}

void read_error_object(json::TextReader& r, Incoming& m) {
  bool has_code = false;
  bool has_message = false;
  for_each_member(r, "an error object", [&](std::string_view key) {
    if (key == "code") {
      char c = r.peek_ws();
      // Checks the first character itself, so a non-number gets an i64 type message that names
      // what was met before parse_number is called.
      if (c != '-' && (c < '0' || c > '9')) r.fail_here(json::messages::invalid_type(r.describe_unexpected(), "i64"));
      auto n = r.parse_number();
      if (n.kind == json::Number::Kind::negative) {
        m.error_code = n.i;
      } else if (n.kind == json::Number::Kind::positive && n.u <= static_cast<std::uint64_t>(INT64_MAX)) {
        m.error_code = static_cast<std::int64_t>(n.u);
      } else {
        r.fail_here(json::messages::invalid_type(json::messages::met_number(n), "i64"));
      }
      has_code = true;
    } else if (key == "message") {
      if (r.peek_ws() != '"') r.fail_here(json::messages::invalid_type(r.describe_unexpected(), "a string"));
      r.parse_string(m.error_message);
      has_message = true;
    } else if (key == "data") {
      auto data = capture(r);
      // A data of null leaves error_data empty instead of holding the text null.
      if (data != "null") m.error_data = data;
    } else {
      r.skip_value();
    }
  });
  // Checked after the walk, so code and message may come in either order.
  if (!has_code) r.fail_here(json::messages::missing_field("code"));
  if (!has_message) r.fail_here(json::messages::missing_field("message"));
}

Incoming read_incoming(std::string_view text) {
  json::TextReader r(text);
  Incoming m;
  for_each_member(r, "a JSON-RPC object", [&](std::string_view key) {
    if (key == "id") {
      // Kept as raw text. An id of null captures the text null, which read_frame then rejects as
      // not ours.
      m.id = capture(r);
    } else if (key == "result") {
      m.result = capture(r);
    } else if (key == "error") {
      m.has_error = true;
      read_error_object(r, m);
    } else if (key == "method") {
      m.has_method = true;
      r.skip_value();
    } else if (key == "params" && r.peek_ws() == '{') {
      // A subscription item: {"subscription": id, "result": item}; or the daemon's end of the subscription:
      // {"subscription": id, "error": why}
      for_each_member(r, "", [&](std::string_view member) {
        if (member == "subscription")
          m.subscription = capture(r);
        else if (member == "result")
          m.item = capture(r);
        else if (member == "error")
          m.subscription_error = capture(r);
        else
          r.skip_value();
      });
    } else {
      r.skip_value();
    }
  });
  r.peek_ws();
  // Any text other than blanks after the object's closing brace fails the whole message.
  if (!r.at_end()) r.fail_at_peek("trailing characters");
  return m;
}

}  // namespace

Frame read_frame(std::string_view text, std::uint64_t next_id) {
  Incoming m;
  try {
    m = read_incoming(text);
  } catch (json::ReadFailure& f) {
    return ViolationFrame{f.error.to_string()};
  }
  // The id is checked first, so a message that carries both an id and a method is read as an
  // answer.
  if (m.id) {
    auto id = numeric_id(*m.id);
    if (!id) return ViolationFrame{"request id " + quoted(*m.id) + " is not one of ours"};
    // next_id is the first id not yet drawn. With next_id 5, an id of 5 or more was never sent,
    // while 0 to 4 pass.
    if (*id >= next_id) return ViolationFrame{"answer to request id " + std::to_string(*id) + ", which was never sent"};
    if (!m.has_error && !m.result)
      return ViolationFrame{"answer to request id " + std::to_string(*id) + " without result or error"};
    return AnswerFrame{*id, std::move(m)};
  }
  if (m.has_method) {
    // A notification without a subscription item or end, or with an id that cannot be ours, is of no use to us.
    if (!m.subscription || (!m.item && !m.subscription_error)) return IgnoredFrame{};
    auto subscription = canonical_subscription_id(*m.subscription);
    if (!subscription) return IgnoredFrame{};
    // When both an item and an error came, the item wins and an ItemFrame is returned.
    if (!m.item) return SubscriptionEndFrame{std::move(*subscription)};
    return ItemFrame{std::move(*subscription), *m.item};
  }
  return ViolationFrame{"neither an answer nor a notification"};
}

}  // namespace varlo_rpc::detail
