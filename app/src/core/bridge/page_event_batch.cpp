#include "core/bridge/page_event_batch.hpp"

#include <utility>

#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::bridge {

bool PageEventBatch::add(std::string_view event, std::string_view payload_json) {
  const bool first = text_.empty();
  text_ += ",[";
  // Event names are checked identifiers; one that is not UTF-8 could not be written and travels as null.
  text_ += varlo_rpc::json::to_json(std::string(event)).value_or("null");
  text_ += ',';
  text_ += payload_json;
  text_ += ']';
  return first && !out_;
}

std::optional<std::string> PageEventBatch::send() {
  if (out_) return std::nullopt;
  return send_now();
}

std::optional<std::string> PageEventBatch::send_now() {
  if (text_.empty()) return std::nullopt;
  // A JSON array of [event, payload] pairs.
  std::string text = std::exchange(text_, {});
  text[0] = '[';
  text += ']';
  out_ = true;
  return text;
}

bool PageEventBatch::taken() {
  out_ = false;
  return !text_.empty();
}

}  // namespace varlo::core::bridge
