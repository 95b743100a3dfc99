#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/shell/window_state.hpp"

namespace varlo::qt {

class AppWindow;

// Keeps the windows' geometry between runs in the window-state file: size, position, maximized, full screen and
// decorations. Never visibility: restoring only prepares how a window shows, it never shows one. A damaged file is
// ignored and written anew. Main thread.
class WindowStateKeeper {
 public:
  WindowStateKeeper(std::filesystem::path file, std::vector<std::string> excluded);

  // Applies the saved geometry of `window`, if any, before it is first shown. A position that lies on no screen is
  // not applied.
  void restore(AppWindow& window) const;
  // Writes the geometry of each of `windows` that is not excluded, replacing the file.
  void save(const std::vector<AppWindow*>& windows);
  // Whether the file read at start was damaged.
  bool damaged() const { return damaged_; }

 private:
  std::filesystem::path file_;
  std::vector<std::string> excluded_;
  core::shell::SavedWindows saved_;
  bool damaged_ = false;
};

}  // namespace varlo::qt
