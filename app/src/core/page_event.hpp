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

template <class P>
concept PageEvent = varlo_rpc::describe::Described<P> && requires {
  { event_decl(std::type_identity<P>{}) } -> std::same_as<PageEventDecl>;
};

template <PageEvent P>
inline constexpr PageEventDecl event_of = event_decl(std::type_identity<P>{});

}  // namespace varlo::core
