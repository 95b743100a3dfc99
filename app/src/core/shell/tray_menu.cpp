/*
 * Turns the self-update's held versions into the tray menu and acts on the menu's choices.
 * tray_update_state picks one state from the two version slots, build_tray_menu lays out the
 * entries for that state, and rebuild_tray_menu hands the result to the tray.
 * handle_tray_menu_event maps a chosen item id back to an action. The menu and the handler take
 * their ids from the same constants, so a new item needs an entry in both.
 */
#include "core/shell/tray_menu.hpp"

#include "core/shell/shell.hpp"
#include "core/shell/typed_events.hpp"
#include "core/shell/window_events.hpp"
#include "core/update_records.hpp"

namespace varlo::core::shell {

TrayUpdateState tray_update_state(const UpdateVersions& updates) {
  // Downloaded wins: with downloaded "1.2.3" and found "1.2.4", the menu offers a restart to
  // 1.2.3, and the found slot is never read.
  if (auto version = updates.downloaded_version()) return TrayUpdateState::downloaded(std::move(*version));
  if (auto version = updates.found_version()) return TrayUpdateState::available(std::move(*version));
  return TrayUpdateState::none();
}

TrayMenu build_tray_menu(const TrayUpdateState& state) {
  TrayMenuItem open{std::string(OPEN_ITEM), "Open Varlo", std::nullopt};
  TrayMenuItem quit{std::string(QUIT_ITEM), "Quit Varlo", "CmdOrCtrl+Q"};
  switch (state.kind) {
    case TrayUpdateState::Kind::None:
      return {open, TrayMenuSeparator{}, quit};
    case TrayUpdateState::Kind::Available:
      return {TrayMenuItem{std::string(UPDATE_ITEM), "Update to " + state.version + "\u2026", std::nullopt},
              TrayMenuSeparator{}, open, TrayMenuSeparator{}, quit};
    case TrayUpdateState::Kind::Downloaded:
      return {TrayMenuItem{std::string(RESTART_UPDATE_ITEM), "Restart to Update (" + state.version + ")", std::nullopt},
              TrayMenuSeparator{}, open, TrayMenuSeparator{}, quit};
  }
  // Reached only when `state.kind` holds a value outside the enum; it falls back to the plain
  // menu.
  return {open, TrayMenuSeparator{}, quit};
}

void rebuild_tray_menu(const Shell& shell, const UpdateVersions& updates) {
  // Checked first so that nothing is queued for an icon that was never created.
  if (!shell.tray.exists()) return;
  shell.tray.set_menu(build_tray_menu(tray_update_state(updates)));
}

void handle_tray_menu_event(const Shell& shell, std::string_view item_id, const UpdateVersions& updates,
                            const TrayMenuActions& actions) {
  if (item_id == OPEN_ITEM) {
    present_main_window(shell, std::nullopt);
  } else if (item_id == UPDATE_ITEM) {
    // The found slot is read again at click time rather than trusting the menu's text; if it has
    // emptied since the menu was built, the click does nothing.
    auto version = updates.found_version();
    if (!version) return;
    present_main_window(shell, std::nullopt);
    // The window is brought forward first; the request then carries the version that was read just
    // now.
    shell::emit(shell, updater::UpdateRequested{std::move(*version)});
  } else if (item_id == QUIT_ITEM) {
    actions.start_quit();
  } else if (item_id == RESTART_UPDATE_ITEM) {
    actions.start_restart_to_update();
  }
}

}  // namespace varlo::core::shell
