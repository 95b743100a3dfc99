#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varlo::core::shell {

struct Shell;

// The ids of the tray menu's items, as the menu handler receives them.
inline constexpr std::string_view OPEN_ITEM = "open";
inline constexpr std::string_view QUIT_ITEM = "quit";
inline constexpr std::string_view UPDATE_ITEM = "update";
inline constexpr std::string_view RESTART_UPDATE_ITEM = "restart_update";

// One enabled menu item. The accelerator, when there is one, is shown with the item and works while the menu is
// open; the program registers no global shortcut.
struct TrayMenuItem {
  std::string id;
  std::string text;
  std::optional<std::string> accelerator;
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayMenuSeparator {
  bool operator==(const TrayMenuSeparator&) const = default;
};

using TrayMenuEntry = std::variant<TrayMenuItem, TrayMenuSeparator>;
// Top to bottom.
using TrayMenu = std::vector<TrayMenuEntry>;

// What the menu offers about updates.
struct TrayUpdateState {
  enum class Kind : std::uint8_t {
    None,
    Available,   // found by a check, not downloaded
    Downloaded,  // downloaded and verified, installed on restart
  };
  Kind kind = Kind::None;
  std::string version;  // empty with None

  static TrayUpdateState none() { return {}; }
  static TrayUpdateState available(std::string version) { return {Kind::Available, std::move(version)}; }
  static TrayUpdateState downloaded(std::string version) { return {Kind::Downloaded, std::move(version)}; }
  bool operator==(const TrayUpdateState&) const = default;
};

// The versions the self-update holds: the update a check found and the update that was downloaded. Implemented by
// the updater's shared state; each call copies one version under that slot's own lock and releases it before it
// returns, so the two are never held together.
class UpdateVersions {
 public:
  virtual ~UpdateVersions() = default;
  virtual std::optional<std::string> downloaded_version() const = 0;
  virtual std::optional<std::string> found_version() const = 0;
};

// Downloaded when an update was downloaded, otherwise Available when one was found, otherwise None. The found slot
// is only read when nothing was downloaded.
TrayUpdateState tray_update_state(const UpdateVersions& updates);

// The menu for an update state: "Open Varlo", a separator, "Quit Varlo" (accelerator "CmdOrCtrl+Q"); with an update,
// its item ("Update to 1.2.3…" or "Restart to Update (1.2.3)") and a separator come first.
TrayMenu build_tray_menu(const TrayUpdateState& state);

// Gives the tray the menu that matches the update state read now. Does nothing before the icon exists. Any thread;
// the caller must not hold a lock of the update state. Never fails.
void rebuild_tray_menu(const Shell& shell, const UpdateVersions& updates);

// What the menu's choices start. Both start a detached task on the runtime and return at once.
struct TrayMenuActions {
  std::function<void()> start_quit;
  std::function<void()> start_restart_to_update;
};

// The tray menu handler, on the main thread, with the chosen item's id: "open" brings the main window forward;
// "update" (while a found update is held) brings it forward and asks every window to install that version;
// "quit" and "restart_update" start their tasks; other ids do nothing.
void handle_tray_menu_event(const Shell& shell, std::string_view item_id, const UpdateVersions& updates,
                            const TrayMenuActions& actions);

}  // namespace varlo::core::shell
