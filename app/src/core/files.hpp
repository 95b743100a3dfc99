#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// Small files the app keeps for itself (window state, start-at-login entry): written whole or not at all, in folders
// only the user can write, and read with a bound so a hostile file cannot hold the app up.
namespace varlo::core::files {

// Creates `folder` with every missing ancestor, each new one with mode 0700. Existing folders keep their mode.
std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

// Replaces `path` with `content` in one step: a new temporary file beside it (mode 0600), written and synced, then
// renamed over `path`. A link at `path` is replaced itself, never followed; on failure `path` is left as it was and
// the temporary file is removed. Creates the folder as create_private_folders does.
std::expected<void, std::error_code> write_atomically(const std::filesystem::path& path, std::string_view content);

// The content of the regular file at `path` when it holds at most `limit` bytes. A missing file is
// `no_such_file_or_directory`; anything that is not a regular file (a folder, a pipe, a device) is
// `invalid_argument` and is not waited on; a larger file is `file_too_large`.
std::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path, std::size_t limit);

// The XDG configuration folder: $XDG_CONFIG_HOME when it is absolute, else ~/.config; none without either.
std::expected<std::filesystem::path, std::error_code> config_home();
// The XDG data folder: $XDG_DATA_HOME when it is absolute, else ~/.local/share; none without either.
std::expected<std::filesystem::path, std::error_code> data_home();
// The XDG state folder: $XDG_STATE_HOME when it is absolute, else ~/.local/state; none without either.
std::expected<std::filesystem::path, std::error_code> state_home();

// Whether `folder` is a private folder by the XDG rules for the runtime folder: an absolute path to a folder (not a
// link) owned by this user, that nobody else may enter (mode 0700).
bool is_private_runtime_folder(const std::filesystem::path& folder);

}  // namespace varlo::core::files
