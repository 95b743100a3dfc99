#pragma once

namespace varlo::core::shell {

// Screen geometry in the desktop's logical pixels, origin at the top left of the virtual desktop.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;

  Point centre() const { return {x + width / 2, y + height / 2}; }
};

}  // namespace varlo::core::shell
