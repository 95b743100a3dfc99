/*
 * Does the work an update does on a per-user root: parsing the updater's arguments, unpacking a
 * tar archive from memory under a byte bound, checking that programs are x86-64 Linux ELF files,
 * and writing timestamped lines to update.log. It also manages the root's state. lock_root takes
 * an flock on <root>/.lock and verifies that the file is still the one at that name.
 * install_version needs that lock held and the layout checked: it fills a .partial folder, checks
 * and syncs it, renames it into versions/, switches the `current` symlink and prunes all but the
 * new and previous versions. start_with_fallback then starts `current` and, if it fails within its
 * window, switches back to the previous version.
 */
#include "installer/installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "core/child_process.hpp"
#include "varlo_rpc/printable.hpp"

namespace varlo::installer {

namespace fs = std::filesystem;

namespace {

// Let unique_ptr free libarchive's reader and writer on every return path.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// A relative path with no ".." and no empty name: where an entry may go inside the tree.
bool stays_inside(const fs::path& path) {
  // Refuses absolute paths and any ".." part, even one that would stay inside: "a/../b" is
  // refused.
  if (path.empty() || path.is_absolute()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  return true;
}

// Whether a symbolic link at `entry` pointing to `target` resolves inside the tree. A ".." after a name is refused:
// the name may itself be a link elsewhere in the tree ("a/b" -> ".."), and then "a/b/../.." climbs out although it
// reads as the tree's top. Leading ".." climb through the entry's own folders, which are real folders.
bool link_stays_inside(const fs::path& entry, const fs::path& target) {
  // Absolute link targets are refused outright.
  if (target.empty() || target.is_absolute()) return false;
  bool named = false;
  for (const auto& part : target) {
    if (part == "..") {
      // Leading ".." parts pass this loop; one after a name refuses the link.
      if (named) return false;
    } else if (part != "." && !part.empty()) {
      named = true;
    }
  }
  // The link is made at the entry's path without a trailing "/" or "/.": "a/" is the link "a" in the top folder.
  fs::path made = entry.lexically_normal();
  // For example "a/" normalizes to a path with an empty filename, and is taken as "a".
  if (!made.has_filename()) made = made.parent_path();
  // For entry "a/b/l", target "../x" resolves to "a/x" and is kept. Target "../../../x" resolves
  // to "../x" and is refused.
  fs::path resolved = (made.parent_path() / target).lexically_normal();
  // The top folder itself, as with entry "l" and target ".", counts as inside.
  if (resolved.empty() || resolved == ".") return true;
  return *resolved.begin() != "..";
}

std::string archive_text(archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return text ? std::string(text) : std::string(fallback);
}

// Restores the working folder when it goes.
class WorkingFolder {
 public:
  // An open descriptor of the working folder is kept so the destructor can fchdir back to it. A
  // failed open leaves saved() false, and extract_archive then refuses to change folder.
  WorkingFolder() : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~WorkingFolder() {
    if (saved_ >= 0) {
      // Nothing more can be done if going back fails, so the result is discarded.
      static_cast<void>(::fchdir(saved_));
      ::close(saved_);
    }
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  bool saved() const { return saved_ >= 0; }

 private:
  int saved_;
};

// The bytes of an ELF header that tell its class, byte order and machine.
constexpr std::size_t ELF_HEADER_BYTES = 20;

// What an entry counts against an extraction's bound: its size and its header block.
constexpr std::uintmax_t ENTRY_HEADER_BYTES = 512;

std::expected<void, std::string> copy_entries(archive* reader, archive* writer, std::uintmax_t max_bytes) {
  std::uintmax_t counted = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return {};
    // Warnings go on; only statuses below ARCHIVE_WARN end the copy.
    if (status < ARCHIVE_WARN) return std::unexpected(archive_text(reader, "the archive cannot be read"));

    const char* name = archive_entry_pathname(entry);
    const fs::path path = name ? fs::path(name) : fs::path();
    if (!stays_inside(path)) return std::unexpected("the archive holds a path outside its tree: " + path.string());
    // A hard link's target must meet the same rule as entry names.
    if (const char* hardlink = archive_entry_hardlink(entry); hardlink && !stays_inside(hardlink))
      return std::unexpected("the archive holds a link outside its tree: " + path.string());
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || !link_stays_inside(path, target))
          return std::unexpected("the archive holds a link outside its tree: " + path.string());
        break;
      }
      default:
        // A hard-link entry is let through whatever type it reports, its target having passed the
        // check above; any other device, fifo or socket is refused.
        if (!archive_entry_hardlink(entry))
          return std::unexpected("the archive holds an entry that is not a file, folder or link: " + path.string());
    }

    // A negative or unknown size counts as zero.
    const std::uintmax_t size = static_cast<std::uintmax_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    const std::uintmax_t left = max_bytes - counted;
    // Compared against what is left rather than adding to counted, so the sum never wraps. With a
    // bound of 1000, 600 counted and an entry of 300 bytes, 300 ≤ 400 but 512 > 100, so the entry
    // is refused.
    if (size > left || ENTRY_HEADER_BYTES > left - size)
      return std::unexpected("the archive unpacks to more than " + std::to_string(max_bytes) + " bytes");
    counted += ENTRY_HEADER_BYTES + size;

    if (archive_write_header(writer, entry) < ARCHIVE_OK)
      return std::unexpected(archive_text(writer, "an entry cannot be written") + ": " + path.string());
    // Data blocks carry their offsets, so sparse entries are written with their holes.
    if (archive_entry_size(entry) > 0) {
      for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) return std::unexpected(archive_text(reader, "the archive cannot be read"));
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK)
          return std::unexpected(archive_text(writer, "an entry cannot be written") + ": " + path.string());
      }
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_OK)
      return std::unexpected(archive_text(writer, "an entry cannot be written") + ": " + path.string());
  }
}

std::string now_text() {
  // A UTC time such as 2000-01-01T00:00:00Z, prefixed to each log line.
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::expected<void, std::string> sync_tree(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot open " + folder.string() + ": " + std::strerror(errno));
  // syncfs flushes the whole filesystem holding the folder, which includes every file just copied
  // into it.
  int synced = ::syncfs(fd);
  // errno is read before close() can change it.
  int error = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected("cannot sync " + folder.string() + ": " + std::strerror(error));
  return {};
}

// fsync on a folder makes the renames done in it durable; a folder that cannot be opened is
// skipped without an error.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool plain_version(std::string_view version) {
  // Refuses what would not name one plain folder under versions/: empty, a leading ".", "..", and
  // names ending in .partial, which are install_version's staging folders.
  if (version.empty() || version.front() == '.' || version.find("..") != std::string_view::npos ||
      version.ends_with(".partial"))
    return false;
  // Letters, digits, '.', '-' and '+' only, so a version has no '/' and cannot leave versions/.
  for (char c : version)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
          c == '+'))
      return false;
  // At least one dot: "0.3.0" and "1.0-rc1" pass, "1" does not.
  return version.find('.') != std::string_view::npos;
}

std::expected<InstallRequest, std::string> parse_arguments(std::span<const std::string> arguments) {
  InstallRequest request;
  bool have_pid = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // --start is the only flag without a value.
    if (name == "--start") {
      request.start = true;
      continue;
    }
    // Every other name takes the next argument as its value, and a name given twice keeps its last
    // value.
    if (i + 1 >= arguments.size()) return std::unexpected("missing value after " + name);
    const std::string& value = arguments[++i];
    if (name == "--package") {
      request.package = value;
    } else if (name == "--signature") {
      request.signature = value;
    } else if (name == "--root") {
      request.root = value;
    } else if (name == "--version") {
      request.version = value;
    } else if (name == "--pid") {
      // The whole value must be digits making a positive pid: "12x", "0" and "-5" are refused.
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), request.pid);
      if (error != std::errc{} || end != value.data() + value.size() || request.pid <= 0)
        return std::unexpected("not a process id: " + value);
      have_pid = true;
    } else {
      return std::unexpected("unknown argument " + name);
    }
  }
  // All of package, signature, root, version and pid must be given; paths must be absolute and the
  // version plain.
  if (request.package.empty() || !request.package.is_absolute())
    return std::unexpected("--package needs an absolute path");
  if (request.signature.empty()) return std::unexpected("--signature is missing");
  if (request.root.empty() || !request.root.is_absolute()) return std::unexpected("--root needs an absolute path");
  if (!plain_version(request.version)) return std::unexpected("not a version: " + request.version);
  if (!have_pid) return std::unexpected("--pid is missing");
  return request;
}

std::expected<void, std::string> extract_archive(std::span<const std::uint8_t> archive_bytes, const fs::path& into,
                                                 std::uintmax_t max_bytes) {
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return std::unexpected("the archive library could not start");
  // Only tar is read, plain or compressed with gzip, xz or zstd.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_filter_zstd(reader.get());
  archive_read_support_format_tar(reader.get());
  // libarchive then refuses "..", writing through symbolic links and absolute paths on its own,
  // and restores the entries' times.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
    return std::unexpected(archive_text(reader.get(), "the archive cannot be opened"));

  // Entries are extracted relative to the working folder, which is the only way the secure flags apply.
  WorkingFolder working;
  // copy_entries writes relative paths, so the process works inside `into` until `working` goes
  // out of scope and restores the old folder.
  if (!working.saved() || ::chdir(into.c_str()) != 0)
    return std::unexpected("cannot enter " + into.string() + ": " + std::strerror(errno));
  auto copied = copy_entries(reader.get(), writer.get(), max_bytes);
  // A close error replaces only a successful copy, so the first error found is the one returned.
  if (archive_write_close(writer.get()) < ARCHIVE_OK && copied)
    copied = std::unexpected(archive_text(writer.get(), "the archive cannot be written"));
  return copied;
}

Log log_to(const fs::path& root) {
  // Each call opens update.log to append one line and closes it again; a file that cannot be
  // opened drops the line without an error.
  return [file = root / "update.log"](std::string_view line) {
    std::ofstream out(file, std::ios::app);
    // printable() turns the line into one fit for a one-line log entry.
    out << now_text() << ' ' << varlo_rpc::printable(line) << '\n';
  };
}

fs::path current_program(const fs::path& root) {
  return root / "current" / "bin" / PROGRAM_NAME;
}

std::expected<void, std::string> check_program(const fs::path& program, std::string_view holder) {
  // Names the program by its last two parts, such as bin/varlo-desktop, in messages.
  const std::string name = program.parent_path().filename().string() + "/" + program.filename().string();
  const std::string held = std::string(holder);
  // O_NOFOLLOW makes a symbolic link at the name fail to open, and O_NONBLOCK keeps a fifo there
  // from blocking the open.
  int fd = ::open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(held + " holds no program " + name);
  struct stat info {};
  std::array<unsigned char, ELF_HEADER_BYTES> header{};
  ssize_t got = ::fstat(fd, &info) == 0 ? ::pread(fd, header.data(), header.size(), 0) : -1;
  ::close(fd);
  // Anything other than a regular file reads as no program at all.
  if (got < 0 || !S_ISREG(info.st_mode)) return std::unexpected(held + " holds no program " + name);
  // Only the owner's execute bit is looked at.
  if ((info.st_mode & S_IXUSR) == 0) return std::unexpected(held + "'s " + name + " is not executable");
  // Bytes 0–3 are the ELF magic, 4 the class and 5 the byte order; the machine is the
  // little-endian value of bytes 18 and 19.
  const bool elf64_x86_64 = got == static_cast<ssize_t>(header.size()) && header[0] == 0x7f && header[1] == 'E' &&
                            header[2] == 'L' && header[3] == 'F' && header[4] == ELFCLASS64 &&
                            header[5] == ELFDATA2LSB && (header[18] | header[19] << 8) == EM_X86_64;
  if (!elf64_x86_64) return std::unexpected(held + "'s " + name + " is not a program for Linux on x86-64");
  return {};
}

RootLock::~RootLock() {
  // Closing the descriptor releases the flock taken on it.
  if (fd_ >= 0) ::close(fd_);
}

std::expected<RootLock, std::string> lock_root(const fs::path& root, const Log& waiting) {
  const fs::path file = root / ".lock";
  // Created with mode 0600 when missing; O_NOFOLLOW refuses a symbolic link at .lock.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
  RootLock lock(fd);
  // Tried without blocking first, so `waiting` is told only when another run really holds the
  // lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected("cannot lock " + file.string() + ": " + std::strerror(errno));
    waiting("another install runs on " + root.string() + "; waiting for it to end");
    int locked = 0;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return std::unexpected("cannot lock " + file.string() + ": " + std::strerror(errno));
  }
  // A removal that held the lock has renamed the root aside and deleted it, and a first install may have made a new
  // root since: the file locked is then no longer the one at <root>/.lock, and holding it guards nothing.
  struct stat held {};
  struct stat named {};
  // Compares device and inode of the locked file and of whatever the name now holds.
  if (::fstat(fd, &held) != 0 || ::lstat(file.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return std::unexpected(root.string() + " was removed while this run waited for it; nothing was written");
  return lock;
}

std::expected<std::optional<std::string>, std::string> current_version(const fs::path& root) {
  const fs::path link = root / "current";
  std::error_code ec;
  // No `current` at all is no version and no error; symlink_status makes a dangling link count as
  // present, and so it becomes an error below.
  if (!fs::exists(fs::symlink_status(link, ec))) return std::nullopt;
  // Resolved rather than read as text: "versions/0.3.0", "/<root>/versions/0.3.0" and "../<root>/versions/0.3.0" are
  // the same version, and a link that merely reads like one may lead elsewhere.
  const fs::path resolved = fs::canonical(link, ec);
  std::error_code versions_ec;
  const fs::path versions = fs::canonical(root / "versions", versions_ec);
  // The link must resolve to a directory whose parent is the canonical versions folder and whose
  // name is a plain version. A link to versions/0.3.0 answers "0.3.0", while one to
  // versions/0.3.0/bin is refused.
  if (ec || versions_ec || resolved.parent_path() != versions || !plain_version(resolved.filename().string()) ||
      !fs::is_directory(resolved, ec)) {
    std::error_code read_ec;
    const fs::path target = fs::read_symlink(link, read_ec);
    return std::unexpected(link.string() + (read_ec ? " is not a link" : " leads to " + target.string()) +
                           ", which is no version in " + (root / "versions").string());
  }
  return resolved.filename().string();
}

std::expected<void, std::string> check_root_layout(const fs::path& root) {
  const fs::path versions = root / "versions";
  std::error_code ec;
  // symlink_status, so a link named versions is told apart from a folder.
  const fs::file_status status = fs::symlink_status(versions, ec);
  if (fs::exists(status) && !fs::is_directory(status))
    return std::unexpected(versions.string() + (fs::is_symlink(status) ? " is a link" : " is not a folder") +
                           ", not the installer's folder of versions; nothing was written");
  const fs::path current = root / "current";
  const fs::file_status current_status = fs::symlink_status(current, ec);
  if (fs::exists(current_status) && !fs::is_symlink(current_status))
    return std::unexpected(current.string() + (fs::is_directory(current_status) ? " is a folder" : " is a file") +
                           ", not the installer's link to the version in use; nothing was written. Move it out of " +
                           root.string() + " by hand, then run this again");
  // A root with neither versions nor current, as on a first install, passes.
  return {};
}

std::expected<void, std::string> switch_current(const fs::path& root, const std::string& version) {
  // The new link is made beside the old one and renamed over it, so `current` always names a whole version.
  const fs::path fresh_link = root / ".current.new";
  std::error_code ec;
  fs::remove(fresh_link, ec);
  // The target is relative, so the link resolves inside whatever path reaches the root.
  fs::create_directory_symlink(fs::path("versions") / version, fresh_link, ec);
  // A rename over the old link replaces it in one step.
  if (!ec) fs::rename(fresh_link, root / "current", ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(fresh_link, ignored);
    return std::unexpected("cannot switch current to " + version + ": " + ec.message());
  }
  // Makes the switch durable before it is reported.
  sync_folder(root);
  return {};
}

std::expected<std::optional<std::string>, std::string> install_version(const fs::path& root, const std::string& version,
                                                                       const Fill& fill, const Log& log) {
  if (!plain_version(version)) return std::unexpected("not a version: " + version);
  if (auto checked = check_root_layout(root); !checked) return std::unexpected(checked.error());
  std::error_code ec;
  const fs::path versions = root / "versions";
  const fs::path partial = versions / (version + ".partial");
  const fs::path target = versions / version;
  // A `current` that leads to no version tells nothing of which versions are still wanted: it is installed over as on
  // a root without one, and no installed version is cleaned up or replaced.
  const auto current = current_version(root);
  // previous is none both when there is no `current` and when it leads nowhere.
  const std::optional<std::string> previous = current.value_or(std::nullopt);
  if (fs::exists(fs::symlink_status(target, ec))) {
    // Replacing the version in use in place would change files under a running program, so it is
    // refused.
    if (previous == version) return std::unexpected("version " + version + " is the one in use");
    if (!current)
      return std::unexpected(current.error() + "; the installed " + target.string() +
                             " is not replaced, and nothing was written");
  }
  if (!current) log(current.error() + "; no version is removed");

  // A failure here is left to show up at the create_directory below.
  fs::create_directories(versions, ec);
  // Removes a staging folder left by an interrupted run, since create_directory needs the name
  // free.
  fs::remove_all(partial, ec);
  if (!fs::create_directory(partial, ec))
    return std::unexpected("cannot create " + partial.string() + ": " + ec.message());
  // Every failure after the staging folder exists removes it, so versions/ never keeps half a
  // version.
  auto fail = [&](std::string reason) -> std::expected<std::optional<std::string>, std::string> {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return std::unexpected(std::move(reason));
  };

  if (auto filled = fill(partial); !filled) return fail(filled.error());
  // Checked after the fill, on what was actually copied.
  for (std::string_view program : {PROGRAM_NAME, INSTALLER_PROGRAM_NAME})
    if (auto checked = check_program(partial / "bin" / program); !checked) return fail(checked.error());

  const fs::path daemon_program = partial / "bin" / DAEMON_PROGRAM_NAME;
  // A version without its own bin/varlo gets the previous version's, if that one is a regular
  // file.
  if (!fs::exists(fs::symlink_status(daemon_program, ec)) && previous) {
    const fs::path installed = versions / *previous / "bin" / DAEMON_PROGRAM_NAME;
    if (fs::is_regular_file(installed, ec)) {
      fs::copy_file(installed, daemon_program, ec);
      if (ec) return fail("cannot carry the varlo program over: " + ec.message());
      log("carried bin/varlo over from " + *previous);
    }
  }
  // Synced before the rename, so versions/<version> never names files that are not yet on disk.
  if (auto synced = sync_tree(partial); !synced) return fail(synced.error());

  // An installed copy of this version that is not in use is replaced; rename cannot replace a
  // folder that has files in it.
  if (fs::exists(fs::symlink_status(target, ec))) {
    fs::remove_all(target, ec);
    if (ec) return fail("cannot replace " + target.string() + ": " + ec.message());
  }
  fs::rename(partial, target, ec);
  if (ec) return fail("cannot move " + partial.string() + " into place: " + ec.message());
  sync_folder(versions);

  // On failure `current` still names the previous version, and the new one is removed so it is not
  // left unused.
  if (auto switched = switch_current(root, version); !switched) {
    std::error_code ignored;
    fs::remove_all(target, ignored);
    return std::unexpected(switched.error());
  }
  log("current is now " + version);

  // The previous version stays for a rollback, and for a copy of it that may still run; older ones and leftovers
  // go. The lock keeps every other run from writing here meanwhile.
  if (!current) return previous;
  // Everything else under versions/, staging folders included, is removed; each removal or failure
  // is logged, and none stops the install.
  for (const auto& entry : fs::directory_iterator(versions, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == version || name == previous) continue;
    std::error_code removed;
    fs::remove_all(entry.path(), removed);
    log(removed ? "could not remove " + name + ": " + removed.message() : "removed " + name);
  }
  return previous;
}

namespace {

// How a started program fared within its window.
enum class Started : std::uint8_t { runs, failed };

Started watch(pid_t pid, std::chrono::milliseconds window, const Log& log) {
  const auto deadline = std::chrono::steady_clock::now() + window;
  // A pidfd lets poll wake as soon as the child ends; when it cannot be opened, the loop checks
  // every 20 ms instead.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    int status = 0;
    pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) {
      // An exit with status 0 inside the window counts as running.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
      log(WIFEXITED(status) ? "it ended with status " + std::to_string(WEXITSTATUS(status))
                            : "it ended by signal " + std::to_string(WTERMSIG(status)));
      if (fd >= 0) ::close(fd);
      return Started::failed;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A child still alive at the deadline counts as running.
    if (left.count() <= 0) break;
    if (fd >= 0) {
      pollfd ended{fd, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
    }
  }
  if (fd >= 0) ::close(fd);
  return Started::runs;
}

bool start_current(const fs::path& root, std::chrono::milliseconds window, const Log& log) {
  const fs::path program = current_program(root);
  // Started with no arguments; `current` is resolved when the program starts.
  auto started = core::spawn_quiet(program, {});
  if (!started) {
    log("could not start " + program.string() + ": " + started.error().message());
    return false;
  }
  log("started " + program.string());
  return watch(*started, window, log) == Started::runs;
}

}  // namespace

bool start_with_fallback(const fs::path& root, const std::optional<std::string>& previous,
                         std::chrono::milliseconds window, const Log& log) {
  // Records which version `current` named before starting, so a failure can name the version that
  // failed.
  const std::optional<std::string> started = current_version(root).value_or(std::nullopt);
  if (start_current(root, window, log)) return true;
  // Nothing to fall back to without a distinct previous version.
  if (!previous || !started || previous == started) return false;
  if (auto switched = switch_current(root, *previous); !switched) {
    log(switched.error());
    return false;
  }
  log(*started + " did not start; current is " + *previous + " again");
  std::error_code ec;
  // The version that failed is removed once `current` no longer names it.
  fs::remove_all(root / "versions" / *started, ec);
  if (!start_current(root, window, log)) log(*previous + " did not start either");
  // Answers false even when the previous version starts, because the version being installed did
  // not.
  return false;
}

}  // namespace varlo::installer
