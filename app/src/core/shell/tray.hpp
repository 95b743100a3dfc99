#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell/geometry.hpp"
#include "core/shell/tray_menu.hpp"
#include "core/shell/tray_status.hpp"

namespace varlo::core::shell {

// The id of the program's one tray icon.
inline constexpr std::string_view TRAY_ID = "varlo";

// Something that happened to the tray icon itself (not to its menu).
struct TrayIconEvent {
  enum class Kind : std::uint8_t { click, double_click, enter, move, leave };
  enum class Button : std::uint8_t { left, right, middle };
  enum class ButtonState : std::uint8_t { up, down };

  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::up;
  // Where the icon is on screen, when the tray host tells.
  std::optional<Rect> icon_rect;
  // Where the pointer was when the event came: where the host says the icon was clicked. A StatusNotifierItem host
  // tells no icon rectangle, only this.
  std::optional<Point> pointer;
};

// Everything the icon starts with.
struct TrayIconSetup {
  std::string id;
  TrayStatus picture = TrayStatus::NotRunning;
  std::string tooltip;
  TrayMenu menu;
  // When false, a left click does not open the menu and reaches `on_icon_event` instead; the menu opens on a right
  // click.
  bool menu_on_left_click = false;
  // Both are called on the main thread.
  std::function<void(std::string_view item_id)> on_menu_item;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// The tray icon. Implemented by the GUI layer; without a tray host the application still runs.
//
// `create` runs on the main thread and answers its failure; every other call may come from any thread, is carried
// to the main thread in call order, never blocks the caller and never fails to it.
class Tray {
 public:
  virtual ~Tray() = default;

  // Creates the icon once; the error is the text of what failed (the picture, the menu or the icon).
  virtual std::expected<void, std::string> create(TrayIconSetup setup) = 0;
  // Whether the icon has been created.
  virtual bool exists() const = 0;

  // Shows the built-in picture of `status`.
  virtual void set_picture(TrayStatus status) = 0;
  virtual void set_tooltip(std::string_view tooltip) = 0;
  // Replaces the whole menu.
  virtual void set_menu(TrayMenu menu) = 0;
  virtual void set_visible(bool visible) = 0;
};

}  // namespace varlo::core::shell
