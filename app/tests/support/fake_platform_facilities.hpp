#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/bridge/facility_commands.hpp"
#include "support/fake_shell.hpp"

namespace varlo::core::testing {

// Records every desktop action of the facility commands on the shared trace ("clipboard.write_text hello",
// "window.set_size menubar logical 420x300"); dialogs stay open until the test answers them.
class FakePlatformFacilities final : public bridge::PlatformFacilities {
 public:
  explicit FakePlatformFacilities(Trace& trace) : trace_(trace) {}

  void write_clipboard_text(std::string_view text) override;
  void open_dialog(std::string_view window, bridge::OpenDialogOptions options,
                   std::function<void(std::vector<std::filesystem::path>)> done) override;
  void save_dialog(std::string_view window, bridge::SaveDialogOptions options,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;
  std::expected<void, std::string> set_window_size(std::string_view window, bridge::WindowSize size) override;
  std::expected<void, std::string> start_dragging(std::string_view window) override;
  void toggle_maximize(std::string_view window) override;

  // Makes the window actions that can fail fail with this text.
  void fail_window_actions_with(std::string error) { window_error_ = std::move(error); }

  // The options of the oldest open dialog of each kind, and its answer (which closes it).
  const bridge::OpenDialogOptions& open_options() const { return open_dialogs_.front().first; }
  const bridge::SaveDialogOptions& save_options() const { return save_dialogs_.front().first; }
  void choose_in_open_dialog(std::vector<std::filesystem::path> paths);
  void choose_in_save_dialog(std::optional<std::filesystem::path> path);
  std::size_t open_dialogs() const { return open_dialogs_.size() + save_dialogs_.size(); }

 private:
  Trace& trace_;
  std::optional<std::string> window_error_;
  std::deque<std::pair<bridge::OpenDialogOptions, std::function<void(std::vector<std::filesystem::path>)>>>
      open_dialogs_;
  std::deque<std::pair<bridge::SaveDialogOptions, std::function<void(std::optional<std::filesystem::path>)>>>
      save_dialogs_;
};

}  // namespace varlo::core::testing
