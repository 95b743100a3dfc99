/*
 * Reads and writes the JSON file that keeps each window's saved geometry. load_window_state reads
 * the file up to WINDOW_STATE_LIMIT and hands its text to parse_window_state, which keeps each
 * well-formed entry and flags anything else as damage. save_window_state serialises with
 * window_state_text and writes the file atomically. window_state_path places the file under the
 * configuration home, in a folder named by the identifier.
 */
#include "core/shell/window_state.hpp"

#include <algorithm>
#include <expected>

#include "core/files.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::shell {

namespace json = varlo_rpc::json;

namespace {

// Accepts only integers within ±WINDOW_EXTENT_LIMIT: 40000 or -40000 give none, as do a missing
// member, a non-number and any other kind of number.
std::optional<std::int64_t> whole(const json::Value* value) {
  const json::Number* number = value ? value->as_number() : nullptr;
  if (!number) return std::nullopt;
  if (number->kind == json::Number::Kind::positive && number->u <= static_cast<std::uint64_t>(WINDOW_EXTENT_LIMIT))
    return static_cast<std::int64_t>(number->u);
  if (number->kind == json::Number::Kind::negative && number->i >= -WINDOW_EXTENT_LIMIT) return number->i;
  return std::nullopt;
}

std::optional<SavedWindow> read_window(const json::Value& entry) {
  auto x = whole(entry.find("x"));
  auto y = whole(entry.find("y"));
  auto width = whole(entry.find("width"));
  auto height = whole(entry.find("height"));
  // Each flag must be present and boolean; a missing key or a value of another type leaves the
  // pointer null, which makes the entry damaged.
  const bool* maximized = entry.find("maximized") ? entry.find("maximized")->as_bool() : nullptr;
  const bool* fullscreen = entry.find("fullscreen") ? entry.find("fullscreen")->as_bool() : nullptr;
  const bool* decorated = entry.find("decorated") ? entry.find("decorated")->as_bool() : nullptr;
  if (!x || !y || !width || !height || !maximized || !fullscreen || !decorated) return std::nullopt;
  // A zero or negative size is damage, while x and y may be negative. Because whole caps every
  // value at 32767, the casts below stay in range.
  if (*width <= 0 || *height <= 0) return std::nullopt;
  return SavedWindow{static_cast<std::int32_t>(*x),
                     static_cast<std::int32_t>(*y),
                     static_cast<std::uint32_t>(*width),
                     static_cast<std::uint32_t>(*height),
                     *maximized,
                     *fullscreen,
                     *decorated};
}

}  // namespace

WindowStateRead parse_window_state(std::string_view text, std::span<const std::string> excluded) {
  WindowStateRead read;
  auto parsed = json::parse_value(text);
  const json::Value::Object* labels = parsed ? parsed->as_object() : nullptr;
  // Text that is not JSON, or JSON that is not an object, yields no windows and damage, so the
  // caller writes the file anew.
  if (!labels) return {{}, true};
  for (const auto& [label, entry] : *labels) {
    // Excluded labels are skipped before their entry is read, so a damaged entry under such a
    // label does not set `damaged`.
    if (std::ranges::find(excluded, label) != excluded.end()) continue;
    // When a label appears twice in the object, the later valid entry replaces the earlier one.
    if (auto window = read_window(entry))
      read.windows.insert_or_assign(label, *window);
    else
      read.damaged = true;
  }
  return read;
}

std::string window_state_text(const SavedWindows& windows) {
  json::Value::Object labels;
  for (const auto& [label, window] : windows) {
    // x and y are written as signed numbers because they may be negative; width and height are
    // unsigned.
    labels.emplace_back(label, json::make_object({
                                   {"x", json::Number::of_signed(window.x)},
                                   {"y", json::Number::of_signed(window.y)},
                                   {"width", json::Value::of(window.width)},
                                   {"height", json::Value::of(window.height)},
                                   {"maximized", window.maximized},
                                   {"fullscreen", window.fullscreen},
                                   {"decorated", window.decorated},
                               }));
  }
  return json::to_text(json::make_object(std::move(labels)));
}

std::optional<std::filesystem::path> window_state_path(std::string_view identifier) {
  auto base = files::config_home();
  if (!base) return std::nullopt;
  return *base / identifier / WINDOW_STATE_FILE;
}

WindowStateRead load_window_state(const std::filesystem::path& path, std::span<const std::string> excluded) {
  auto text = files::read_small_file(path, WINDOW_STATE_LIMIT);
  // Only "no such file" counts as a clean empty read; any other read failure marks damage so the
  // file gets rewritten.
  if (!text) return {{}, text.error() != std::errc::no_such_file_or_directory};
  return parse_window_state(*text, excluded);
}

std::expected<void, std::string> save_window_state(const std::filesystem::path& path, const SavedWindows& windows) {
  if (auto written = files::write_atomically(path, window_state_text(windows)); !written)
    return std::unexpected(written.error().message());
  return {};
}

}  // namespace varlo::core::shell
