#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The update installer's work, apart from its program's entry: extracting a package safely, putting a version in
// place under the install root and swapping `current` to it. The root holds `versions/<version>/` (one installed
// tree each), `current` (a relative symbolic link to the version in use), `update.log` and `.lock`.
namespace varlo::installer {

// What the app asks of the installer.
struct InstallRequest {
  std::filesystem::path package;  // the archive the app wrote, in a private folder of its own
  std::string signature;          // the manifest's signature text for it (base64 of a minisign signature file)
  std::filesystem::path root;
  std::string version;
  long pid = 0;        // the app's process, which ends before anything changes
  bool start = false;  // start the version in use afterwards
};

// Reads the program's arguments: --package P --signature S --root R --version V --pid N [--start].
std::expected<InstallRequest, std::string> parse_arguments(std::span<const std::string> arguments);

// The most an extraction may unpack.
inline constexpr std::uintmax_t MAX_UNPACKED_BYTES = std::uintmax_t{4} << 30;

// Extracts the compressed tar archive held in `archive` into the folder `into` (which exists and is empty) with
// libarchive's secure extraction: no absolute paths, no "..", nothing written through a symbolic link; symbolic and
// hard links must stay inside the tree, and only files, folders and links are taken. A truncated or damaged stream
// fails. On failure the folder may hold part of the archive. `max_bytes` bounds the extraction: each entry counts its
// size and one 512-byte header block, and an archive that goes over fails before the entry is written.
std::expected<void, std::string> extract_archive(std::span<const std::uint8_t> archive,
                                                 const std::filesystem::path& into,
                                                 std::uintmax_t max_bytes = MAX_UNPACKED_BYTES);

// Appends one timestamped line to the root's update.log, made printable; never fails.
using Log = std::function<void(std::string_view line)>;
Log log_to(const std::filesystem::path& root);

// Whether `version` may name a folder of versions/: a semantic version's characters, no "/" and no "..", and not a
// staging folder's name (ending in ".partial").
bool plain_version(std::string_view version);

// Whether the file is a program this machine runs: a regular file its owner may execute, in the ELF64 x86-64 format.
// The error names the program as held by `holder` ("the package", "the release tree").
std::expected<void, std::string> check_program(const std::filesystem::path& program,
                                               std::string_view holder = "the package");

// Holds the root's lock (flock on `<root>/.lock`) while it lives: installers, first installs and removals on one root
// take turns. `lock_root` waits for the lock, telling `waiting` once when another run holds it. A lock counts only
// while its file is still the root's `.lock`: when the root was removed (or removed and made anew) while this run
// waited, it fails, and the caller must write nothing.
class RootLock {
 public:
  explicit RootLock(int fd) : fd_(fd) {}
  RootLock(RootLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RootLock& operator=(RootLock&&) = delete;
  ~RootLock();

 private:
  int fd_;
};
std::expected<RootLock, std::string> lock_root(const std::filesystem::path& root, const Log& waiting);

// Whether the root is laid out as the installer lays it out: `versions` a folder or nothing yet, `current` a link or
// nothing yet. Anything else (a `versions` link, a `current` folder) is not the installer's, and an install stops
// before it writes; a `current` of the wrong kind is never deleted.
std::expected<void, std::string> check_root_layout(const std::filesystem::path& root);

// Fills the empty folder it is given with the version's tree.
using Fill = std::function<std::expected<void, std::string>(const std::filesystem::path& into)>;

// Puts `version` in place under `root`, whose lock the caller holds: fills `versions/<version>.partial`, checks that
// bin/varlo-desktop and bin/varlo-desktop-update are programs this machine runs, carries the daemon's `varlo`
// program over from the version in use when the tree has none, syncs it, renames it into place and swaps `current`
// to it atomically (a new link renamed over the old). Then keeps the previous version (for a rollback, and for a
// copy of it that still runs) and removes older ones; when `current` led to no version, it removes none, replaces
// no installed version and logs so. Any failure leaves `current` and the installed versions as they were; a root
// laid out otherwise than the installer lays it out (`check_root_layout`), the version in use, and an installed
// version while `current` leads nowhere stop it before anything is written. Answers the previous version's folder
// name, none on a root without one.
std::expected<std::optional<std::string>, std::string> install_version(const std::filesystem::path& root,
                                                                       const std::string& version, const Fill& fill,
                                                                       const Log& log);

// The version `current` leads to ("0.3.0" for "versions/0.3.0", also when spelled absolute or through ".."); none
// when there is no `current`. Fails, saying where it leads, when `current` is there but leads to no folder of
// `<root>/versions`.
std::expected<std::optional<std::string>, std::string> current_version(const std::filesystem::path& root);

// Points `current` at `versions/<version>` in one step.
std::expected<void, std::string> switch_current(const std::filesystem::path& root, const std::string& version);

// Starts the version `current` names and watches it for `window`: a program that cannot be started, or that ends
// with a non-zero status or by a signal within the window, has failed. Then `current` goes back to `previous`, the
// failed version is removed and the previous one is started; each step is logged. The caller holds the root's lock.
// Answers whether the version it was given to start runs on.
bool start_with_fallback(const std::filesystem::path& root, const std::optional<std::string>& previous,
                         std::chrono::milliseconds window, const Log& log);

// How long a newly installed version must keep running, or end well, before it counts as started.
inline constexpr std::chrono::seconds START_WINDOW{10};

// The executable that `current` starts.
std::filesystem::path current_program(const std::filesystem::path& root);

inline constexpr std::string_view PROGRAM_NAME = "varlo-desktop";
inline constexpr std::string_view INSTALLER_PROGRAM_NAME = "varlo-desktop-update";
inline constexpr std::string_view DAEMON_PROGRAM_NAME = "varlo";

}  // namespace varlo::installer
