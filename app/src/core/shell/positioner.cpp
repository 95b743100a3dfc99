#include "core/shell/positioner.hpp"

#include <algorithm>

namespace varlo::core::shell {

void TrayAnchor::remember(Rect icon) {
  std::lock_guard lock(mutex_);
  icon_ = icon;
}

std::optional<Rect> TrayAnchor::last() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

namespace {

// Keeps a span of `length` starting at `start` inside [`low`, `low` + `room`), or at `low` when it does not fit.
int keep_inside(int start, int length, int low, int room) {
  return std::max(low, std::min(start, low + room - length));
}

}  // namespace

Point popover_position(std::optional<Rect> tray_icon, Size window, Rect work_area) {
  Point corner{work_area.x + work_area.width - window.width, work_area.y};
  if (tray_icon) {
    Point icon = tray_icon->centre();
    bool icon_in_lower_half = icon.y >= work_area.centre().y;
    corner = {icon.x - window.width / 2,
              icon_in_lower_half ? tray_icon->y - window.height : tray_icon->y + tray_icon->height};
  }
  return {keep_inside(corner.x, window.width, work_area.x, work_area.width),
          keep_inside(corner.y, window.height, work_area.y, work_area.height)};
}

}  // namespace varlo::core::shell
