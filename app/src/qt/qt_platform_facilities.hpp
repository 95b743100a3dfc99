#pragma once

#include "core/bridge/facility_commands.hpp"

namespace varlo::qt {

class QtWindows;

// The desktop side of the page's facility commands on Qt: the clipboard, file dialogs shown over the calling window,
// and what a page may do to its own window. Main thread.
class QtPlatformFacilities final : public core::bridge::PlatformFacilities {
 public:
  explicit QtPlatformFacilities(QtWindows& windows) : windows_(windows) {}

  void write_clipboard_text(std::string_view text) override;
  void open_dialog(std::string_view window, core::bridge::OpenDialogOptions options,
                   std::function<void(std::vector<std::filesystem::path>)> done) override;
  void save_dialog(std::string_view window, core::bridge::SaveDialogOptions options,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;
  std::expected<void, std::string> set_window_size(std::string_view window, core::bridge::WindowSize size) override;
  std::expected<void, std::string> start_dragging(std::string_view window) override;
  void toggle_maximize(std::string_view window) override;

 private:
  QtWindows& windows_;
};

}  // namespace varlo::qt
