/*
 * Locates and tidies the desktop files that the installer manages for one app identifier: the menu
 * entry, the icons, the launcher link in ~/.local/bin and the login entry. It decides whether an
 * entry or a link belongs to a given install root by taking apart the program path it starts. It
 * checks that a root is a plain folder before anything is changed. It removes what interrupted
 * runs left behind: roots moved aside under a ".removed-" name, and temporary or moved-aside
 * copies next to each file. A removal that fails is reported to the Outcome, and the sweep goes
 * on.
 */
#include "installer/desktop_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/files.hpp"

namespace varlo::installer {

namespace fs = std::filesystem;

namespace {

// Whether `folder` is the root itself: the same device and inode, or, when either is not there, the same resolved
// path.
bool same_folder(const fs::path& folder, const fs::path& root) {
  // Comparing device and inode treats two spellings of one folder, for example through a link, as
  // the same folder.
  struct stat folder_info {};
  struct stat root_info {};
  if (::stat(folder.c_str(), &folder_info) == 0 && ::stat(root.c_str(), &root_info) == 0)
    return folder_info.st_dev == root_info.st_dev && folder_info.st_ino == root_info.st_ino;
  std::error_code folder_ec;
  std::error_code root_ec;
  // The fallback applies only when a stat failed; both resolutions must succeed and must be equal.
  const fs::path resolved_folder = fs::weakly_canonical(folder, folder_ec);
  const fs::path resolved_root = fs::weakly_canonical(root, root_ec);
  return !folder_ec && !root_ec && resolved_folder == resolved_root;
}

bool is_mount_point(const fs::path& folder, const struct stat& info) {
  // The mount-root bit is trusted only when the attribute mask says the kernel reports it.
  struct statx extended {};
  if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
      (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  // Kernels before 5.8 do not tell; another file system than the parent's shows most mounts.
  struct stat parent {};
  return ::stat((folder / "..").c_str(), &parent) == 0 && parent.st_dev != info.st_dev;
}

// Removes `path` itself, never what a link leads to; a path already gone counts as removed.
std::expected<void, std::string> remove_path(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  // A path that is already gone is not an error.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(path.string() + ": " + ec.message());
  return {};
}

// Deletes, beside `file`, what a removal moved aside and, for a file the install writes, a copy it left half-written
// (`.<name>.tmp-…` of an atomic write, `.<name>.new` of a link).
void clear_beside(const fs::path& file, bool written_by_install, Outcome& outcome) {
  // For "varlo.desktop" the names looked for are ".varlo.desktop.removed-…",
  // ".varlo.desktop.tmp-…" and exactly ".varlo.desktop.new".
  const std::string name = file.filename().string();
  const std::string moved = aside_prefix(file);
  const std::string temporary = "." + name + ".tmp-";
  const std::string fresh_link = "." + name + ".new";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string other = entry.path().filename().string();
    const bool left =
        other.starts_with(moved) || (written_by_install && (other.starts_with(temporary) || other == fresh_link));
    std::error_code kind_ec;
    // Real folders are skipped, while a link to a folder is removed as a link.
    if (!left || (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec))) continue;
    if (auto removed = remove_path(entry.path()); !removed)
      outcome.fault("Could not remove " + removed.error() + ", left by an interrupted run");
    else
      outcome.say("Removed " + entry.path().string() + ", left by an interrupted run");
  }
}

// Deletes a root moved aside unless a run holds its lock: a removal deleting it still, or an installer waiting on it,
// which then finds its root gone and writes nothing.
void clear_moved_root(const fs::path& aside, Outcome& outcome) {
  // The lock file is opened without following a link. Only a lock held by another run
  // (EWOULDBLOCK) leaves the root in place; a missing lock file or any other flock error goes on
  // to delete it.
  int fd = ::open((aside / ".lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  const RootLock held(fd);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    outcome.say("Left " + aside.string() + ": another run still holds it");
    return;
  }
  if (auto deleted = delete_moved_root(aside); !deleted)
    outcome.fault("Could not remove all of " + aside.string() + ", left by an interrupted removal: " + deleted.error());
  else
    outcome.say("Removed " + aside.string() + ", left by an interrupted removal");
}

}  // namespace

// For identifier "id" the paths are data_home/applications/id.desktop, data_home/icons/hicolor,
// home/.local/bin/PROGRAM_NAME and config_home/autostart/id.desktop.
DesktopFiles desktop_files(const Places& places, std::string_view identifier) {
  const std::string entry_name = std::string(identifier) + ".desktop";
  return {places.data_home / "applications" / entry_name, places.data_home / "icons" / "hicolor",
          places.home / ".local" / "bin" / PROGRAM_NAME, places.config_home / "autostart" / entry_name};
}

// Answers paths relative to hicolor, such as "48x48/apps/id.png". A missing hicolor folder or apps
// folder adds nothing.
std::vector<fs::path> icons_of(const fs::path& version_tree, std::string_view identifier) {
  std::vector<fs::path> icons;
  const fs::path hicolor = version_tree / "share" / "icons" / "hicolor";
  std::error_code ec;
  for (const auto& size : fs::directory_iterator(hicolor, ec)) {
    std::error_code inner;
    for (const auto& icon : fs::directory_iterator(size.path() / "apps", inner))
      if (icon.path().stem() == identifier && icon.is_regular_file(inner))
        icons.push_back(size.path().filename() / "apps" / icon.path().filename());
  }
  return icons;
}

// "/r/current/bin/P" splits into "/", "r", "current", "bin", "P", so n is 5 and head is 2, which
// gives "/r". "/r/versions/1.2.3/bin/P" has n of 6 and head of 2, which also gives "/r". A
// relative path, or a version part that is not a plain version, is rejected.
bool starts_from_root(const std::optional<fs::path>& program, const fs::path& root) {
  if (!program || !program->is_absolute()) return false;
  const std::vector<fs::path> parts(program->begin(), program->end());
  const std::size_t n = parts.size();
  if (n < 4 || parts[n - 1] != PROGRAM_NAME || parts[n - 2] != "bin") return false;
  std::size_t head = 0;
  if (parts[n - 3] == "current")
    head = n - 3;
  else if (n >= 5 && parts[n - 4] == "versions" && plain_version(parts[n - 3].string()))
    head = n - 4;
  else
    return false;
  fs::path folder;
  for (std::size_t i = 0; i < head; ++i)
    folder /= parts[i];
  return same_folder(folder, root);
}

bool entry_starts_from_root(const fs::path& entry, const fs::path& root) {
  // The read is bounded by MAX_ENTRY_BYTES; an entry that cannot be read, or that has no program,
  // counts as not starting from the root.
  auto text = core::files::read_small_file(entry, MAX_ENTRY_BYTES);
  return text && starts_from_root(exec_program(*text), root);
}

bool link_starts_from_root(const fs::path& link, const fs::path& root) {
  std::error_code ec;
  // Only a symbolic link can match; a regular file at that name answers false.
  if (!fs::is_symlink(fs::symlink_status(link, ec))) return false;
  const fs::path target = fs::read_symlink(link, ec);
  return !ec && starts_from_root(target, root);
}

// lstat looks at the root itself, never through a link. The answer is false when the root is
// absent, true for a plain folder that is not a mount point, and an error otherwise.
std::expected<bool, std::string> check_root_kind(const fs::path& root) {
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected("cannot look at " + root.string() + ": " + std::strerror(errno));
  }
  const std::string unchanged = ", not a folder Varlo made; nothing was changed. ";
  if (S_ISLNK(info.st_mode))
    return std::unexpected(root.string() + " is a symbolic link" + unchanged + "Remove the link " + root.string() +
                           " by hand (what it leads to stays), then run this again");
  if (!S_ISDIR(info.st_mode))
    return std::unexpected(root.string() + " is not a folder" + unchanged + "Remove " + root.string() +
                           " by hand, then run this again");
  if (is_mount_point(root, info))
    return std::unexpected(root.string() + " is a mount point" + unchanged + "Unmount it by hand, then run this again");
  return true;
}

std::string aside_prefix(const fs::path& path) {
  return "." + path.filename().string() + ".removed-";
}

// The lock file goes after everything else, and the folder goes last, so another run can still
// find the lock and wait while the contents are being deleted.
std::expected<void, std::string> delete_moved_root(const fs::path& aside) {
  const fs::path lock = aside / ".lock";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(aside, ec)) {
    if (entry.path() == lock) continue;
    if (auto removed = remove_path(entry.path()); !removed) return removed;
  }
  // A folder that vanished while being listed counts as deleted.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(aside.string() + ": " + ec.message());
  for (const fs::path& last : {lock, aside}) {
    fs::remove(last, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(last.string() + ": " + ec.message());
  }
  return {};
}

void clear_leftovers(const Places& places, std::string_view identifier, Outcome& outcome) {
  // Moved-aside roots are found by name in the root's parent folder.
  const fs::path root = install_root(places, identifier);
  const std::string moved_root = aside_prefix(root);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root.parent_path(), ec)) {
    std::error_code kind_ec;
    // Only folders: a link of that name leads somewhere that is not a removed root.
    if (entry.path().filename().string().starts_with(moved_root) && entry.is_directory(kind_ec) &&
        !entry.is_symlink(kind_ec))
      clear_moved_root(entry.path(), outcome);
  }

  const DesktopFiles files = desktop_files(places, identifier);
  clear_beside(files.entry, true, outcome);
  clear_beside(files.link, true, outcome);
  // The login entry is not written by the install, so only moved-aside copies are cleared next to
  // it.
  clear_beside(files.login_entry, false, outcome);
  // Each icon size folder is checked for both a .png and a .svg named after the identifier; links
  // and non-folders are skipped.
  for (const auto& size : fs::directory_iterator(files.icons, ec)) {
    std::error_code kind_ec;
    if (!size.is_directory(kind_ec) || size.is_symlink(kind_ec)) continue;
    for (std::string_view extension : {".png", ".svg"})
      clear_beside(size.path() / "apps" / (std::string(identifier) + std::string(extension)), true, outcome);
  }
}

}  // namespace varlo::installer
