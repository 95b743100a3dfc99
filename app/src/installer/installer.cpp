#include "installer/installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

namespace varlo::installer {

namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// A relative path with no ".." and no empty name: where an entry may go inside the tree.
bool stays_inside(const fs::path& path) {
  if (path.empty() || path.is_absolute()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  return true;
}

// Whether a symbolic link at `entry` pointing to `target` resolves inside the tree. A ".." after a name is refused:
// the name may itself be a link elsewhere in the tree ("a/b" -> ".."), and then "a/b/../.." climbs out although it
// reads as the tree's top. Leading ".." climb through the entry's own folders, which are real folders.
bool link_stays_inside(const fs::path& entry, const fs::path& target) {
  if (target.empty() || target.is_absolute()) return false;
  bool named = false;
  for (const auto& part : target) {
    if (part == "..") {
      if (named) return false;
    } else if (part != "." && !part.empty()) {
      named = true;
    }
  }
  // The link is made at the entry's path without a trailing "/" or "/.": "a/" is the link "a" in the top folder.
  fs::path made = entry.lexically_normal();
  if (!made.has_filename()) made = made.parent_path();
  fs::path resolved = (made.parent_path() / target).lexically_normal();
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
  WorkingFolder() : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~WorkingFolder() {
    if (saved_ >= 0) {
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

// What an entry counts against an extraction's bound: its size and its header block.
constexpr std::uintmax_t ENTRY_HEADER_BYTES = 512;

std::expected<void, std::string> copy_entries(archive* reader, archive* writer,
                                              std::optional<std::uintmax_t> max_bytes) {
  std::uintmax_t counted = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return std::unexpected(archive_text(reader, "the archive cannot be read"));

    const char* name = archive_entry_pathname(entry);
    const fs::path path = name ? fs::path(name) : fs::path();
    if (!stays_inside(path)) return std::unexpected("the archive holds a path outside its tree: " + path.string());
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
        if (!archive_entry_hardlink(entry))
          return std::unexpected("the archive holds an entry that is not a file, folder or link: " + path.string());
    }

    if (max_bytes) {
      const std::uintmax_t size = static_cast<std::uintmax_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
      const std::uintmax_t left = *max_bytes - counted;
      if (size > left || ENTRY_HEADER_BYTES > left - size)
        return std::unexpected("the archive is larger than " + std::to_string(*max_bytes) + " bytes");
      counted += ENTRY_HEADER_BYTES + size;
    }

    if (archive_write_header(writer, entry) < ARCHIVE_OK)
      return std::unexpected(archive_text(writer, "an entry cannot be written") + ": " + path.string());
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
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool plain_version(std::string_view version) {
  if (version.empty() || version.front() == '.' || version.find("..") != std::string_view::npos) return false;
  for (char c : version)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
          c == '+'))
      return false;
  return version.find('.') != std::string_view::npos;
}

std::expected<void, std::string> sync_tree(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot open " + folder.string() + ": " + std::strerror(errno));
  int synced = ::syncfs(fd);
  int error = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected("cannot sync " + folder.string() + ": " + std::strerror(error));
  return {};
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<InstallRequest, std::string> parse_arguments(std::span<const std::string> arguments) {
  InstallRequest request;
  bool have_pid = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--start") {
      request.start = true;
      continue;
    }
    if (i + 1 >= arguments.size()) return std::unexpected("missing value after " + name);
    const std::string& value = arguments[++i];
    if (name == "--package") {
      request.package = value;
    } else if (name == "--root") {
      request.root = value;
    } else if (name == "--version") {
      request.version = value;
    } else if (name == "--pid") {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), request.pid);
      if (error != std::errc{} || end != value.data() + value.size() || request.pid <= 0)
        return std::unexpected("not a process id: " + value);
      have_pid = true;
    } else {
      return std::unexpected("unknown argument " + name);
    }
  }
  if (request.package.empty() || !request.package.is_absolute())
    return std::unexpected("--package needs an absolute path");
  if (request.root.empty() || !request.root.is_absolute()) return std::unexpected("--root needs an absolute path");
  if (!plain_version(request.version)) return std::unexpected("not a version: " + request.version);
  if (!have_pid) return std::unexpected("--pid is missing");
  return request;
}

std::expected<void, std::string> extract_archive(const fs::path& archive_path, const fs::path& into,
                                                 std::optional<std::uintmax_t> max_bytes) {
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return std::unexpected("the archive library could not start");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_filter_zstd(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(archive_text(reader.get(), "the archive cannot be opened"));

  // Entries are extracted relative to the working folder, which is the only way the secure flags apply.
  WorkingFolder working;
  if (!working.saved() || ::chdir(into.c_str()) != 0)
    return std::unexpected("cannot enter " + into.string() + ": " + std::strerror(errno));
  auto copied = copy_entries(reader.get(), writer.get(), max_bytes);
  if (archive_write_close(writer.get()) < ARCHIVE_OK && copied)
    copied = std::unexpected(archive_text(writer.get(), "the archive cannot be written"));
  return copied;
}

Log log_to(const fs::path& root) {
  return [file = root / "update.log"](std::string_view line) {
    std::ofstream out(file, std::ios::app);
    out << now_text() << ' ' << line << '\n';
  };
}

fs::path current_program(const fs::path& root) {
  return root / "current" / "bin" / PROGRAM_NAME;
}

std::expected<void, std::string> install_version(const InstallRequest& request, const Log& log) {
  if (!plain_version(request.version)) return std::unexpected("not a version: " + request.version);
  std::error_code ec;
  const fs::path versions = request.root / "versions";
  const fs::path partial = versions / (request.version + ".partial");
  const fs::path target = versions / request.version;
  const fs::path current = request.root / "current";
  // The version in use, as `current` names it ("versions/0.3.0"); none on a root without one.
  std::optional<fs::path> previous;
  if (fs::is_symlink(current, ec)) previous = (request.root / fs::read_symlink(current, ec)).lexically_normal();

  fs::create_directories(versions, ec);
  fs::remove_all(partial, ec);
  if (!fs::create_directory(partial, ec))
    return std::unexpected("cannot create " + partial.string() + ": " + ec.message());
  auto fail = [&](std::string reason) -> std::expected<void, std::string> {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return std::unexpected(std::move(reason));
  };

  log("extracting " + request.package.string() + " into " + partial.string());
  if (auto extracted = extract_archive(request.package, partial); !extracted) return fail(extracted.error());
  if (!fs::is_regular_file(partial / "bin" / PROGRAM_NAME, ec))
    return fail("the package holds no bin/" + std::string(PROGRAM_NAME));

  const fs::path daemon_program = partial / "bin" / DAEMON_PROGRAM_NAME;
  if (!fs::exists(fs::symlink_status(daemon_program, ec))) {
    if (previous && fs::is_regular_file(*previous / "bin" / DAEMON_PROGRAM_NAME, ec)) {
      fs::copy_file(*previous / "bin" / DAEMON_PROGRAM_NAME, daemon_program, ec);
      if (ec) return fail("cannot carry the varlo program over: " + ec.message());
      log("carried bin/varlo over from " + previous->filename().string());
    }
  }
  if (auto synced = sync_tree(partial); !synced) return fail(synced.error());

  if (fs::exists(fs::symlink_status(target, ec))) {
    if (previous && fs::equivalent(*previous, target, ec))
      return fail("version " + request.version + " is the one in use");
    fs::remove_all(target, ec);
    if (ec) return fail("cannot replace " + target.string() + ": " + ec.message());
  }
  fs::rename(partial, target, ec);
  if (ec) return fail("cannot move " + partial.string() + " into place: " + ec.message());
  sync_folder(versions);

  // The new link is made beside the old one and renamed over it, so `current` always names a whole version.
  const fs::path fresh_link = request.root / ".current.new";
  fs::remove(fresh_link, ec);
  fs::create_directory_symlink(fs::path("versions") / request.version, fresh_link, ec);
  if (!ec) fs::rename(fresh_link, current, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(fresh_link, ignored);
    fs::remove_all(target, ignored);
    return std::unexpected("cannot switch current to " + request.version + ": " + ec.message());
  }
  sync_folder(request.root);
  log("current is now " + request.version);

  // The previous version stays for a manual rollback; older ones and leftovers go.
  for (const auto& entry : fs::directory_iterator(versions, ec)) {
    const fs::path name = entry.path().filename();
    if (name == request.version || (previous && name == previous->filename())) continue;
    std::error_code removed;
    fs::remove_all(entry.path(), removed);
    log(removed ? "could not remove " + name.string() + ": " + removed.message() : "removed " + name.string());
  }
  return {};
}

}  // namespace varlo::installer
