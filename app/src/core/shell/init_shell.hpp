#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/shell/tray.hpp"

namespace varlo::core::shell {

struct Shell;

// The argument with which the start-at-login entry launches the program.
inline constexpr std::string_view HIDDEN_ARGUMENT = "--hidden";

// The tray's two handlers, installed on the icon.
struct TrayHandlers {
  std::function<void(std::string_view item_id)> on_menu_item;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// Sets the shell up once the event loop is ready, on the main thread: creates the tray icon (the not-running
// picture and tooltip, the menu without an update item, the menu on a right click only) and then hides the main
// window when one of `arguments` (the program path included) is exactly "--hidden". Answers the tray's failure, which
// ends start-up.
std::expected<void, std::string> init_shell(const Shell& shell, std::span<const std::string> arguments,
                                            TrayHandlers handlers);

}  // namespace varlo::core::shell
