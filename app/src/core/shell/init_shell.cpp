/*
 * Creates the tray icon and then, given a --hidden argument, hides the main window; it runs once
 * on the main thread after the event loop starts.
 */
#include "core/shell/init_shell.hpp"

#include <algorithm>

#include "core/shell/shell.hpp"

namespace varlo::core::shell {

std::expected<void, std::string> init_shell(const Shell& shell, std::span<const std::string> arguments,
                                            TrayHandlers handlers) {
  TrayIconSetup setup{
      .id = std::string(TRAY_ID),
      .picture = TrayStatus::NotRunning,
      .tooltip = std::string(tray_tooltip(TrayStatus::NotRunning)),
      .menu = build_tray_menu(TrayUpdateState::none()),
      .menu_on_left_click = false,
      .on_menu_item = std::move(handlers.on_menu_item),
      .on_icon_event = std::move(handlers.on_icon_event),
  };
  // A tray failure returns before the window check, so the window stays visible when start-up
  // fails.
  if (auto created = shell.tray.create(std::move(setup)); !created) return created;
  if (std::ranges::find(arguments, HIDDEN_ARGUMENT) != arguments.end() && shell.windows.exists(MAIN_WINDOW))
    shell.windows.hide(MAIN_WINDOW);
  return {};
}

}  // namespace varlo::core::shell
