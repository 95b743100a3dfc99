#pragma once

#include <mutex>
#include <optional>

#include "core/shell/geometry.hpp"

namespace varlo::core::shell {

// The tray icon's last reported rectangle, kept from every tray icon event so the popover can open beside it.
class TrayAnchor {
 public:
  void remember(Rect icon);
  std::optional<Rect> last() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Rect> icon_;
};

// Where the popover's top-left corner goes: centred on the tray icon, on the side of it that faces the middle of
// the work area (below an icon in the upper half, above one in the lower half); without a known icon, the work
// area's top-right corner. Either way the window is kept inside the work area as far as it fits (a window larger
// than the area starts at the area's top left).
Point popover_position(std::optional<Rect> tray_icon, Size window, Rect work_area);

}  // namespace varlo::core::shell
