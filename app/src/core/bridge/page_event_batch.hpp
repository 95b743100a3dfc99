#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varlo::core::bridge {

// The events for one window's page, handed over in batches and in the order they came. A batch goes out when the
// page has taken the one before it: while the page is busy the next batch grows, so a burst crosses the channel as a
// few messages, each one task in the page, instead of one per event; a single event still leaves at once.
class PageEventBatch {
 public:
  // Adds one event with its payload's JSON text (kept as it is). True when the caller should arrange a `send`: the
  // batch was empty and the page has taken the last one.
  bool add(std::string_view event, std::string_view payload_json);
  // The batch to send now, when there is one and the page has taken the last; it is then out until `taken`.
  std::optional<std::string> send();
  // The batch whether or not the page has taken the last one, when there is one: an answer to the page must not
  // overtake the events before it.
  std::optional<std::string> send_now();
  // The page has taken what was sent (or its document started anew). True when a batch is waiting: arrange a `send`.
  bool taken();

 private:
  std::string text_;  // the pairs so far, each after a comma
  bool out_ = false;  // a batch was sent that the page has not taken yet
};

}  // namespace varlo::core::bridge
