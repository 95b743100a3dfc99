/*
 * Checks where the popover is placed relative to the tray icon's rectangle and the work area, and
 * that TrayAnchor keeps only the last rectangle it is given.
 */
#include "core/shell/positioner.hpp"

#include <gtest/gtest.h>

namespace varlo::core::shell {
namespace {

TEST(PopoverPosition, CentresOnTheTrayIconInsideTheWorkArea) {
  const Size popover{360, 480};
  const Rect top_panel_area{0, 24, 1920, 1056};
  const Rect bottom_panel_area{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    std::optional<Rect> icon;
    Size window;
    Rect area;
    Point expected;
  };
  // The popover is centred on the icon, placed below it or above it for a bottom panel, then kept
  // inside the area. For example, icon x 900 and width 24 give centre 912, and minus half of 360
  // gives x 732. An icon at y 1040 gives a top of 1040 - 480 = 560. The right edge clamps x to
  // 1920 - 360 = 1560.
  const Case cases[] = {
      {"below an icon in a top panel", Rect{900, 0, 24, 24}, popover, top_panel_area, {732, 24}},
      {"above an icon in a bottom panel", Rect{1000, 1040, 40, 40}, popover, bottom_panel_area, {840, 560}},
      {"pushed left from the right edge", Rect{1880, 0, 24, 24}, popover, top_panel_area, {1560, 24}},
      {"pushed right from the left edge", Rect{0, 0, 24, 24}, popover, top_panel_area, {0, 24}},
      {"an icon inside the area stays clear of it", Rect{1800, 300, 24, 24}, popover, top_panel_area, {1560, 324}},
      {"no icon: top right", std::nullopt, popover, top_panel_area, {1560, 24}},
      {"no icon on a second screen", std::nullopt, popover, Rect{1920, -200, 1280, 1024}, {2840, -200}},
      {"larger than the area: its top left", Rect{900, 0, 24, 24}, Size{2000, 1200}, top_panel_area, {0, 24}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popover_position(c.icon, c.window, c.area), c.expected) << c.name;
  }
}

TEST(TrayAnchor, KeepsTheLastRectangle) {
  TrayAnchor anchor;
  EXPECT_EQ(anchor.last(), std::nullopt);
  anchor.remember({10, 0, 24, 24});
  anchor.remember({40, 0, 24, 24});
  EXPECT_EQ(anchor.last(), (Rect{40, 0, 24, 24}));
}

}  // namespace
}  // namespace varlo::core::shell
