#pragma once

#include <expected>
#include <filesystem>
#include <iosfwd>
#include <string_view>
#include <system_error>
#include <vector>

namespace varlo::core::shell {

// The identifier under which an earlier edition of the app kept its per-user data folders.
inline constexpr std::string_view LEGACY_IDENTIFIER = "com.varlo.desktop.legacy-edition";

// The folders under which app data may sit, sorted by path and without repeats: the local application-data folder
// ($XDG_DATA_HOME, else ~/.local/share) and the roaming one ($XDG_CONFIG_HOME, else ~/.config), taken once as the
// data and once as the configuration folder. A folder that cannot be named (no absolute XDG value and no HOME) is
// left out.
std::vector<std::filesystem::path> legacy_base_folders();

// Renames the folder `source` to `target` unless something is already at `target`. True when it moved it; false
// when `source` is no folder (after links) or `target` exists in any form (a dangling link included); otherwise the
// error of creating the target's parent or of the rename. The rename never replaces an entry that appears at
// `target` meanwhile.
std::expected<bool, std::error_code> move_if_absent(const std::filesystem::path& source,
                                                    const std::filesystem::path& target);

// Moves each base folder's legacy-identifier folder to the current identifier's folder there, where that does not
// exist yet. Every base is tried; afterwards one line per failure, "could not move <source>: <error>", goes to
// `errors`. Never fails; runs at start-up before the window shell exists.
void migrate_legacy_data(std::string_view current_identifier, std::ostream& errors);
// The same, reporting to standard error.
void migrate_legacy_data(std::string_view current_identifier);

}  // namespace varlo::core::shell
