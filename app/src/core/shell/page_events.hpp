#pragma once

#include <string>
#include <string_view>

#include "core/page_event.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::shell {

namespace json = varlo_rpc::json;

inline constexpr std::string_view SHELL_MODULE = "varlo_desktop_lib::shell";

// The window shell's own event telling a window's page that the window gained (payload true) or lost (false) the
// keyboard focus. It is no event of the app's interface: the shell sends it to the window concerned alone.
inline constexpr std::string_view WINDOW_FOCUS_EVENT = "window-focus";

// Asks the page in the main window to go to a route; only the main window gets it.
struct Navigate {
  std::string to;
  bool operator==(const Navigate&) const = default;
};

constexpr auto record_decl(std::type_identity<Navigate>) {
  return json::record<Navigate>(
             "Navigate", SHELL_MODULE,
             " Asks the main window to navigate to an app route (from the tray or the menu bar popover).")
      .with(json::required_field("to", &Navigate::to));
}

constexpr auto event_decl(std::type_identity<Navigate>) {
  return core::page_event("navigate", core::Delivery::main_window);
}

}  // namespace varlo::core::shell
