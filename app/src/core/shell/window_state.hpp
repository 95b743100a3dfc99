#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varlo::core::shell {

// The name of the file, in the app's configuration folder, that keeps the windows' geometry between runs.
inline constexpr std::string_view WINDOW_STATE_FILE = ".window-state.json";
// A larger file is not the app's; it is ignored and replaced.
inline constexpr std::size_t WINDOW_STATE_LIMIT = 64 * 1024;
// What a saved size or coordinate may be; anything outside is taken as damage.
inline constexpr std::int64_t WINDOW_EXTENT_LIMIT = 32767;

// One window's geometry as saved: its normal (not maximized) frame in logical pixels and its state. Whether the
// window was visible is deliberately not kept: a start never shows a window because a file said so.
struct SavedWindow {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool operator==(const SavedWindow&) const = default;
};

using SavedWindows = std::map<std::string, SavedWindow, std::less<>>;

struct WindowStateRead {
  SavedWindows windows;
  // The text was damaged in some part (not JSON, a member of the wrong kind or out of range, a missing member); what
  // was readable is in `windows`, and the file is to be written anew.
  bool damaged = false;
};

// Reads the file's text: an object from window label to that window's geometry. Labels in `excluded` and labels of
// no window are left out without counting as damage; a window whose entry is damaged is left out whole.
WindowStateRead parse_window_state(std::string_view text, std::span<const std::string> excluded);
// Compact JSON text of `windows`, labels in order.
std::string window_state_text(const SavedWindows& windows);

// $XDG_CONFIG_HOME/<identifier>/.window-state.json (or under ~/.config); none when neither names a folder.
std::optional<std::filesystem::path> window_state_path(std::string_view identifier);

// Reads the file at `path`. A missing file is an empty, undamaged read; an unreadable, oversized or non-regular one is
// damaged.
WindowStateRead load_window_state(const std::filesystem::path& path, std::span<const std::string> excluded);
// Writes the file at `path` atomically; the error is the system's text.
std::expected<void, std::string> save_window_state(const std::filesystem::path& path, const SavedWindows& windows);

}  // namespace varlo::core::shell
