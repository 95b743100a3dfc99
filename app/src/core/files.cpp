/*
 * Keeps the app's small files and finds its folders. Missing folders are created top down with
 * mode 0700. A file is replaced by writing a temporary sibling, syncing it, then renaming it over
 * the target. A regular file is read under a byte bound, checked once against its size and again
 * while reading. XDG config, data and state folders come from the environment. Errors are
 * std::error_code values built from errno or std::errc, and every opened descriptor is closed by a
 * scope guard on each return path.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

namespace varlo::core::files {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must run straight after the failing system call, before any other call can
// change it.
std::error_code last_error() {
  return {errno, std::system_category()};
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  // -1 means no descriptor; a failed open's -1 is stored as it is, so the destructor then closes
  // nothing.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// For /a/state.json this gives ".state.json.tmp-" followed by a decimal 64-bit number. The caller
// places it in the same folder as the target, so the later rename stays within one filesystem.
std::string temporary_name(const fs::path& path) {
  // Each thread has its own generator, seeded once, so concurrent writers need no lock. A name
  // clash still fails at open because of O_EXCL.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = ".";
  name += path.filename().native();
  name += ".tmp-";
  name += std::to_string(random());
  return name;
}

std::expected<void, std::error_code> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    // write may take fewer bytes than asked, so the loop drops the accepted prefix and tries
    // again. For example, with 10000 bytes, a first return of 4096 leaves 5904 for the next pass.
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<void, std::error_code> create_private_folders(const fs::path& folder) {
  // A bare file name has an empty parent path, meaning the current folder, so there is nothing to
  // create.
  if (folder.empty()) return {};
  std::error_code ec;
  // An existing folder keeps its mode. A failed check is treated as "not a folder" and falls
  // through to creation.
  if (fs::is_directory(folder, ec)) return {};
  // Ancestors are made first, so each mkdir has its parent. The comparison ends the recursion at
  // the root, whose parent is itself.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_private_folders(folder.parent_path()); !parent) return parent;
  }
  // EEXIST is accepted because the folder may appear between the check and mkdir. The next check
  // then rejects a file or other non-folder found there.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  if (!fs::is_directory(folder, ec)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  return {};
}

std::expected<void, std::error_code> write_atomically(const fs::path& path, std::string_view content) {
  if (auto folder = create_private_folders(path.parent_path()); !folder) return folder;
  fs::path temporary = path.parent_path() / temporary_name(path);
  // O_EXCL fails if the name already exists and O_NOFOLLOW refuses a link there, so the write
  // always goes to a fresh file.
  Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) return std::unexpected(last_error());
  auto written = write_all(file.fd, content);
  // The sync runs before the rename, so the name never points at unwritten data. It is skipped
  // once an earlier step has failed.
  if (written && ::fsync(file.fd) != 0) written = std::unexpected(last_error());
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = std::unexpected(last_error());
  // On any failure only the temporary file is removed; `path` is touched only by a successful
  // rename.
  if (!written) ::unlink(temporary.c_str());
  return written;
}

std::expected<std::string, std::error_code> read_small_file(const fs::path& path, std::size_t limit) {
  // Non-blocking, so a pipe put in the file's place cannot hold the open up.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(last_error());
  struct stat info {};
  // fstat on the open descriptor checks the file actually opened, not whatever the path names
  // afterwards.
  if (::fstat(file.fd, &info) != 0) return std::unexpected(last_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // The size is bounded before reading: with a limit of 4096, a 5000-byte file fails here without
  // being read.
  if (static_cast<std::size_t>(info.st_size) > limit)
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A read of zero bytes is end of file.
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    // The file may grow after the size was read.
    if (content.size() > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  return content;
}

namespace {

// $<variable> when it is absolute (a relative one is invalid by the base-directory rules), else ~/<fallback>.
std::expected<fs::path, std::error_code> xdg_home(const char* variable, std::string_view fallback) {
  // Tries the XDG variable, then HOME. Unset, empty or relative values are skipped.
  for (const char* name : {variable, "HOME"}) {
    const char* value = std::getenv(name);
    if (!value || !*value || !fs::path(value).is_absolute()) continue;
    // The pointer comparison picks out the variable's own pass, whose value is used as it is. HOME
    // gets the fallback appended, e.g. /home/u with ".config" gives /home/u/.config.
    return name == variable ? fs::path(value) : fs::path(value) / fallback;
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

std::expected<fs::path, std::error_code> config_home() {
  return xdg_home("XDG_CONFIG_HOME", ".config");
}

std::expected<fs::path, std::error_code> data_home() {
  return xdg_home("XDG_DATA_HOME", ".local/share");
}

std::expected<fs::path, std::error_code> state_home() {
  return xdg_home("XDG_STATE_HOME", ".local/state");
}

// lstat makes a link to a folder fail S_ISDIR. Masking with 07777 keeps the setuid, setgid and
// sticky bits, so a mode of 01700 is rejected.
bool is_private_runtime_folder(const fs::path& folder) {
  struct stat info {};
  return folder.is_absolute() && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

}  // namespace varlo::core::files
