/*
 * Records the desktop actions of the facility commands on a shared trace and keeps each file
 * dialog in a queue per kind until the test answers it, oldest first. Window actions that can fail
 * return the text set by fail_window_actions_with, after the attempt has been recorded.
 */
#include "support/fake_platform_facilities.hpp"

#include <utility>

namespace varlo::core::testing {

namespace {

// Shortens std::to_string's six decimals: 420.0 gives "420.000000", then "420.", then "420", while
// 420.5 ends as "420.5".
std::string pixels(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

void FakePlatformFacilities::write_clipboard_text(std::string_view text) {
  trace_.record("clipboard.write_text " + std::string(text));
}

void FakePlatformFacilities::open_dialog(std::string_view window, bridge::OpenDialogOptions options,
                                         std::function<void(std::vector<std::filesystem::path>)> done) {
  trace_.record("dialog.open " + std::string(window));
  // done is not called here; it waits in the queue until choose_in_open_dialog answers.
  open_dialogs_.emplace_back(std::move(options), std::move(done));
}

void FakePlatformFacilities::save_dialog(std::string_view window, bridge::SaveDialogOptions options,
                                         std::function<void(std::optional<std::filesystem::path>)> done) {
  trace_.record("dialog.save " + std::string(window));
  save_dialogs_.emplace_back(std::move(options), std::move(done));
}

void FakePlatformFacilities::choose_in_open_dialog(std::vector<std::filesystem::path> paths) {
  // Needs an open dialog of this kind. The callback is taken out and its dialog removed before the
  // call, so a callback that opens another dialog finds the queue already without this one.
  auto done = std::move(open_dialogs_.front().second);
  open_dialogs_.pop_front();
  done(std::move(paths));
}

void FakePlatformFacilities::choose_in_save_dialog(std::optional<std::filesystem::path> path) {
  auto done = std::move(save_dialogs_.front().second);
  save_dialogs_.pop_front();
  done(std::move(path));
}

std::expected<void, std::string> FakePlatformFacilities::set_window_size(std::string_view window,
                                                                         bridge::WindowSize size) {
  // The size is traced before the error check, so a failing resize still shows in the trace.
  trace_.record("window.set_size " + std::string(window) + (size.physical ? " physical " : " logical ") +
                pixels(size.width) + "x" + pixels(size.height));
  if (window_error_) return std::unexpected(*window_error_);
  return {};
}

std::expected<void, std::string> FakePlatformFacilities::start_dragging(std::string_view window) {
  trace_.record("window.start_dragging " + std::string(window));
  if (window_error_) return std::unexpected(*window_error_);
  return {};
}

void FakePlatformFacilities::toggle_maximize(std::string_view window) {
  trace_.record("window.toggle_maximize " + std::string(window));
}

}  // namespace varlo::core::testing
