#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The update installer's work, apart from its program's entry: extracting a package safely, putting a version in
// place under the install root and swapping `current` to it. The root holds `versions/<version>/` (one installed
// tree each), `current` (a symbolic link to the version in use) and `update.log`.
namespace varlo::installer {

// What the app asks of the installer.
struct InstallRequest {
  std::filesystem::path package;  // the verified archive, in a private folder of its own
  std::filesystem::path root;
  std::string version;
  long pid = 0;        // the app's process, which ends before anything changes
  bool start = false;  // start the version in use afterwards
};

// Reads the program's arguments: --package P --root R --version V --pid N [--start].
std::expected<InstallRequest, std::string> parse_arguments(std::span<const std::string> arguments);

// Extracts the compressed tar archive into the folder `into` (which exists and is empty) with libarchive's secure
// extraction: no absolute paths, no "..", nothing written through a symbolic link; symbolic and hard links must
// stay inside the tree, and only files, folders and links are taken. A truncated or damaged stream fails. On
// failure the folder may hold part of the archive. `max_bytes`, when given, bounds the extraction: each entry counts
// its size and one 512-byte header block, and an archive that goes over fails before the entry is written.
std::expected<void, std::string> extract_archive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& into,
                                                 std::optional<std::uintmax_t> max_bytes = std::nullopt);

// Appends one timestamped line to the root's update.log; never fails.
using Log = std::function<void(std::string_view line)>;
Log log_to(const std::filesystem::path& root);

// Puts the package's version in place: extracts it into `versions/<version>.partial`, carries the daemon's `varlo`
// program over from the version in use when the package has none, syncs it, renames it into place and swaps
// `current` to it atomically (a new link renamed over the old). Then keeps the previous version for a manual
// rollback and removes older ones. Any failure leaves `current` and the installed versions as they were.
std::expected<void, std::string> install_version(const InstallRequest& request, const Log& log);

// The executable that `current` starts.
std::filesystem::path current_program(const std::filesystem::path& root);

inline constexpr std::string_view PROGRAM_NAME = "varlo-desktop";
inline constexpr std::string_view DAEMON_PROGRAM_NAME = "varlo";

}  // namespace varlo::installer
