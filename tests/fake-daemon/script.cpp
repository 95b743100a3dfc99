/*
 * Turns JSON text into a Script, which maps each method name to the queue of replies the fake
 * daemon gives, and also supplies a default one. read_script parses the whole text once and
 * requires an object. It passes each member's value to read_reply, either as a single reply or
 * element by element when it is an array. The first reply that fails stops the read, and the
 * method name is put before its message. read_reply takes the first of its known keys that is
 * present, checked in a fixed order, then applies an optional delay.
 */
#include "script.hpp"

#include "varlo_rpc/json/codec.hpp"

namespace varlo_test {
namespace {

namespace json = varlo_rpc::json;

// Keys are tried in the order written here, so an object with both "result" and "error" becomes a
// result, and one with "none" and "raw" becomes none. The values of "result", "data", the
// subscription id and each item are kept as JSON text, not as parsed values.
std::expected<Reply, std::string> read_reply(const json::Content& v) {
  if (!v.as_object()) return std::unexpected("a reply must be an object");
  Reply reply;
  if (auto* result = v.find("result")) {
    reply = Reply::result(json::to_text(*result));
  } else if (auto* error = v.find("error")) {
    auto* code = error->find("code");
    auto* message = error->find("message");
    if (!code || !code->as_number() || !message || !message->as_string())
      return std::unexpected("an error needs a numeric code and a message");
    const auto& n = *code->as_number();
    // A negative number is taken from its signed field, and any other kind from its unsigned
    // field, cast to int64.
    std::int64_t value = n.kind == json::Number::Kind::negative ? n.i : static_cast<std::int64_t>(n.u);
    std::optional<std::string> data;
    if (auto* d = error->find("data")) data = json::to_text(*d);
    reply = Reply::error(value, *message->as_string(), std::move(data));
  } else if (v.find("none")) {
    reply = Reply::none();
  } else if (v.find("close")) {
    reply = Reply::close();
  } else if (v.find("drop")) {
    reply = Reply::drop();
  } else if (auto* raw = v.find("raw"); raw && raw->as_string()) {
    reply = Reply::raw(*raw->as_string());
  } else if (auto* size = v.find("oversize"); size && size->as_number()) {
    reply = Reply::oversize(size->as_number()->u);
  } else if (auto* id = v.find("subscription")) {
    std::vector<std::string> items;
    // "items" is optional: when it is absent or not an array, the subscription has no items.
    if (auto* list = v.find("items"); list && list->as_array())
      for (const auto& item : *list->as_array())
        items.push_back(json::to_text(item));
    reply = Reply::subscription(json::to_text(*id), std::move(items));
  } else {
    return std::unexpected("unknown reply " + json::to_text(v));
  }
  // The delay applies to every kind of reply and is ignored unless it is a number.
  if (auto* delay = v.find("delay_ms"); delay && delay->as_number())
    reply.delay = std::chrono::milliseconds(delay->as_number()->u);
  return reply;
}

}  // namespace

std::expected<Script, std::string> read_script(std::string_view text) {
  auto content = json::parse_content(text);
  if (!content) return std::unexpected(content.error().to_string());
  if (!content->as_object()) return std::unexpected("a script must be an object");
  Script script;
  for (const auto& [method, replies] : *content->as_object()) {
    // operator[] creates the method's entry before its replies are read, so a method given an
    // empty array still gets an empty list. A name met twice would append to the same list.
    auto& list = script[method];
    if (auto* array = replies.as_array()) {
      for (const auto& r : *array) {
        auto reply = read_reply(r);
        if (!reply) return std::unexpected(method + ": " + reply.error());
        list.push_back(std::move(*reply));
      }
    } else {
      auto reply = read_reply(replies);
      if (!reply) return std::unexpected(method + ": " + reply.error());
      list.push_back(std::move(*reply));
    }
  }
  return script;
}

// Results are stored as raw JSON text; the subscription has the id text "1" and no items.
Script default_script() {
  return {
      {"varlo_settings_get", {Reply::result(R"({"notify_on_down":true,"use_system_cloudflared":false})")}},
      {"varlo_sites", {Reply::result("[]")}},
      {"varlo_subscribe_events", {Reply::subscription("1")}},
      {"varlo_shutdown", {Reply::result("null")}},
  };
}

}  // namespace varlo_test
