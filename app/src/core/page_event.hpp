#pragma once

// How a record declares itself as the payload of a page event. A payload record carries, beside its codec
// declaration, one more function found by argument-dependent look-up:
//
//   constexpr auto event_decl(std::type_identity<Navigate>) {
//     return core::page_event("navigate", core::Delivery::main_window);
//   }
//
// That is the only place the event's name is written: the registry declares the event from it, and an emitter
// asks the mounted registry for the name bound to its payload type (typed_events.hpp), so a payload can only ever
// go out under its own event.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "varlo_rpc/describe/derive.hpp"

namespace varlo::core {

// Which windows an event reaches.
enum class Delivery : std::uint8_t { every_window, main_window };

struct PageEventDecl {
  std::string_view name;  // lower-case letters and hyphens, which the window shell accepts as an event name
  Delivery delivery = Delivery::every_window;
};

constexpr PageEventDecl page_event(std::string_view name, Delivery delivery = Delivery::every_window) {
  return {name, delivery};
}

// How an event still waiting for a page may give way to a later one. A payload type may declare it by one more
// function found by argument-dependent look-up, `PageEventMerge page_event_merge(const P&)`; without it every event
// of the type keeps its place.
struct PageEventMerge {
  enum class Rule : std::uint8_t {
    keep,         // waits in order and is never dropped
    latest,       // a later event of the same key takes this one's place and payload while it waits
    ends_latest,  // kept in order; an event of its key that follows no longer merges into one before it
    log_line,     // a log line of the source `key`: only the newest lines of a source wait
  };
  Rule rule = Rule::keep;
  std::string key;
};

template <class P>
concept PageEvent = varlo_rpc::describe::Described<P> && requires {
  { event_decl(std::type_identity<P>{}) } -> std::same_as<PageEventDecl>;
};

template <PageEvent P>
inline constexpr PageEventDecl event_of = event_decl(std::type_identity<P>{});

}  // namespace varlo::core
