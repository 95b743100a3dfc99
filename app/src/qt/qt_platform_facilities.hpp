#pragma once

#include <functional>

#include "core/bridge/facility_commands.hpp"

class QWidget;

namespace varlo::qt {

// The desktop side of the page's facility commands on Qt: the clipboard, file dialogs shown over the calling window,
// and what a page may do to its own window. Main thread.
class QtPlatformFacilities final : public core::bridge::PlatformFacilities {
 public:
  // `find_window` gives the top-level widget of a window label, or null.
  using FindWindow = std::function<QWidget*(std::string_view label)>;
  explicit QtPlatformFacilities(FindWindow find_window) : find_window_(std::move(find_window)) {}

  void write_clipboard_text(std::string_view text) override;
  void open_dialog(std::string_view window, core::bridge::OpenDialogOptions options,
                   std::function<void(std::vector<std::filesystem::path>)> done) override;
  void save_dialog(std::string_view window, core::bridge::SaveDialogOptions options,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;
  std::expected<void, std::string> set_window_size(std::string_view window, core::bridge::WindowSize size) override;
  std::expected<void, std::string> start_dragging(std::string_view window) override;
  void toggle_maximize(std::string_view window) override;

 private:
  FindWindow find_window_;
};

}  // namespace varlo::qt
