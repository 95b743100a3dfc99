#include "core/shell/legacy_data.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace varlo::core::shell {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  // A relative XDG value is invalid and ignored, as the base directory rules ask.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The XDG folder `variable`, else `fallback` under the home folder.
std::optional<fs::path> xdg_folder(const char* variable, const char* fallback) {
  if (auto path = absolute_env_path(variable)) return path;
  if (auto home = absolute_env_path("HOME")) return *home / fallback;
  return std::nullopt;
}

// "/a/b/" and "/a/./b" name the same base as "/a/b".
fs::path tidy(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

std::vector<fs::path> legacy_base_folders() {
  std::vector<fs::path> bases;
  auto local = xdg_folder("XDG_DATA_HOME", ".local/share");
  auto roaming = xdg_folder("XDG_CONFIG_HOME", ".config");
  for (const auto& base : {local, roaming, roaming})
    if (base) bases.push_back(tidy(*base));
  std::ranges::sort(bases);
  auto repeats = std::ranges::unique(bases);
  bases.erase(repeats.begin(), repeats.end());
  return bases;
}

std::expected<bool, std::error_code> move_if_absent(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return false;
  // Anything at the target, even a link that leads nowhere, keeps the legacy folder where it is. A target that
  // cannot be examined counts as absent; the rename below still refuses to replace it.
  static_cast<void>(fs::symlink_status(target, ec));
  if (!ec) return false;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(ec);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return std::unexpected(std::error_code(errno, std::system_category()));
  return true;
}

void migrate_legacy_data(std::string_view current_identifier, std::ostream& errors) {
  auto bases = legacy_base_folders();
  if (current_identifier == LEGACY_IDENTIFIER) return;
  std::vector<std::pair<fs::path, std::error_code>> failures;
  for (const auto& base : bases) {
    fs::path source = base / LEGACY_IDENTIFIER;
    auto moved = move_if_absent(source, base / current_identifier);
    if (!moved) failures.emplace_back(std::move(source), moved.error());
  }
  for (const auto& [source, error] : failures)
    errors << "could not move " << source.native() << ": " << error.message() << '\n';
}

void migrate_legacy_data(std::string_view current_identifier) {
  migrate_legacy_data(current_identifier, std::cerr);
}

}  // namespace varlo::core::shell
