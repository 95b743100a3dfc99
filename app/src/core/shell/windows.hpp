#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/page_event.hpp"
#include "core/shell/geometry.hpp"
#include "varlo_config/app_config.hpp"

namespace varlo::core::shell {

// The labels of the two windows the shell creates from the built-in configuration.
inline constexpr std::string_view MAIN_WINDOW = config::MAIN_WINDOW;
inline constexpr std::string_view POPOVER_WINDOW = config::MENUBAR_WINDOW;

// The application's windows, addressed by label. Implemented by the GUI layer.
//
// Actions (show, hide, focus, unminimize, move_to, emit_to, emit_to_all) may be called from any thread: the
// implementation carries each one to the main thread in call order and never blocks the caller. They never fail to
// the caller; an action on a window that does not exist does nothing.
//
// Questions (exists, is_visible, outer_size, work_area) are asked on the main thread only, from the window, tray and
// single-instance handlers; they answer what the window system reports at that moment.
class Windows {
 public:
  virtual ~Windows() = default;

  virtual bool exists(std::string_view label) const = 0;
  // False when the window does not exist or the question fails.
  virtual bool is_visible(std::string_view label) const = 0;
  // The window's size with its frame; none when it does not exist.
  virtual std::optional<Size> outer_size(std::string_view label) const = 0;
  // The usable area (without panels) of the screen holding `near`, or of the primary screen when `near` is none or
  // on no screen; none when there is no screen at all.
  virtual std::optional<Rect> work_area(std::optional<Point> near) const = 0;

  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  // Moves the window's top-left corner (frame included) to `position`.
  virtual void move_to(std::string_view label, Point position) = 0;

  // Sends the page event `event` with its payload, compact JSON text, to one window or to every window. While it
  // waits for a page, an event sent to every window may give way to a later one as `merge` says.
  virtual void emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;
  virtual void emit_to_all(std::string_view event, std::string payload_json, PageEventMerge merge) = 0;
};

}  // namespace varlo::core::shell
