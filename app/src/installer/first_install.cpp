#include "installer/first_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "core/desktop/autostart.hpp"
#include "core/files.hpp"
#include "core/updater/release_signature.hpp"
#include "core/updater/semver.hpp"
#include "varlo_config/app_config.hpp"

namespace varlo::installer {

namespace fs = std::filesystem;

namespace {

// Entries and icons are small; anything larger at their names is not ours.
constexpr std::size_t MAX_ENTRY_BYTES = 1 << 20;

// The files the install gives the desktop, all outside the root.
struct DesktopFiles {
  fs::path entry;        // <data>/applications/<identifier>.desktop
  fs::path icons;        // <data>/icons/hicolor
  fs::path link;         // ~/.local/bin/varlo-desktop
  fs::path login_entry;  // <config>/autostart/<identifier>.desktop
};

DesktopFiles desktop_files(const Places& places, std::string_view identifier) {
  const std::string entry_name = std::string(identifier) + ".desktop";
  return {places.data_home / "applications" / entry_name, places.data_home / "icons" / "hicolor",
          places.home / ".local" / "bin" / PROGRAM_NAME, places.config_home / "autostart" / entry_name};
}

// The icons a version's tree carries, relative to share/icons/hicolor ("48x48/apps/<identifier>.png").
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

// Whether an entry's program is one of the root's: `current`'s or a version's.
bool starts_from_root(const std::optional<fs::path>& program, const fs::path& root) {
  if (!program || !program->is_absolute()) return false;
  const fs::path relative = program->lexically_normal().lexically_relative(root);
  return !relative.empty() && *relative.begin() != ".." && relative.filename() == PROGRAM_NAME;
}

bool entry_starts_from_root(const fs::path& entry, const fs::path& root) {
  auto text = core::files::read_small_file(entry, MAX_ENTRY_BYTES);
  return text && starts_from_root(exec_program(*text), root);
}

// The desktop entry of the tree, made to start `current`.
std::expected<std::string, std::string> entry_for(const fs::path& version_tree, const fs::path& root,
                                                  std::string_view identifier) {
  const fs::path source = version_tree / "share" / "applications" / (std::string(identifier) + ".desktop");
  auto text = core::files::read_small_file(source, MAX_ENTRY_BYTES);
  if (!text) return std::unexpected("the release has no desktop entry at " + source.string());
  std::string entry;
  std::string_view rest = *text;
  bool replaced = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.starts_with("Exec=") && !replaced) {
      entry += "Exec=" + core::desktop::exec_value(root / "current" / "bin" / PROGRAM_NAME, {}) + "\n";
      replaced = true;
    } else {
      entry.append(line).append("\n");
    }
  }
  if (!replaced) return std::unexpected("the release's desktop entry has no Exec line");
  return entry;
}

std::expected<void, std::string> write_file(const fs::path& path, std::string_view content) {
  if (auto written = core::files::write_atomically(path, content); !written)
    return std::unexpected("cannot write " + path.string() + ": " + written.error().message());
  // Entries and icons are read by the desktop, like the ones a package installs.
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);
  return {};
}

// A symbolic link at `link` to `target`, made beside it and renamed over whatever link was there.
std::expected<void, std::string> place_link(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  const fs::path fresh = link.parent_path() / ("." + link.filename().string() + ".new");
  fs::remove(fresh, ec);
  fs::create_symlink(target, fresh, ec);
  if (!ec) fs::rename(fresh, link, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return std::unexpected("cannot make the link " + link.string() + ": " + ec.message());
  }
  return {};
}

// Writes the desktop entry, the icons and the link, all naming `current`. A link or entry something else put there
// is left alone and said so.
std::expected<void, std::string> write_desktop_files(const fs::path& root, std::string_view identifier,
                                                     const Places& places, const Log& say) {
  const DesktopFiles files = desktop_files(places, identifier);
  const fs::path current = root / "current";
  auto entry = entry_for(current, root, identifier);
  if (!entry) return std::unexpected(entry.error());
  if (auto written = write_file(files.entry, *entry); !written) return written;
  say("Wrote the desktop entry " + files.entry.string());

  const auto icons = icons_of(current, identifier);
  for (const fs::path& icon : icons) {
    auto bytes = core::files::read_small_file(current / "share" / "icons" / "hicolor" / icon, MAX_ENTRY_BYTES);
    if (!bytes) return std::unexpected("cannot read the icon " + icon.string() + ": " + bytes.error().message());
    if (auto written = write_file(files.icons / icon, *bytes); !written) return written;
  }
  say("Wrote " + std::to_string(icons.size()) + " icons under " + files.icons.string());

  const fs::path program = current / "bin" / PROGRAM_NAME;
  std::error_code ec;
  const auto link_status = fs::symlink_status(files.link, ec);
  if (fs::exists(link_status) &&
      !(fs::is_symlink(link_status) && starts_from_root(fs::read_symlink(files.link, ec), root))) {
    say("Left " + files.link.string() + " as it is: it is not Varlo's link");
  } else {
    if (auto placed = place_link(files.link, program); !placed) return placed;
    say("Linked " + files.link.string() + " to " + program.string());
  }
  return {};
}

std::expected<RootLock, std::string> lock_new_root(const fs::path& root, const Log& say) {
  if (auto made = core::files::create_private_folders(root); !made)
    return std::unexpected("cannot create " + root.string() + ": " + made.error().message());
  return lock_root(root, say);
}

// Copies the daemon's program in as `<version>/bin/varlo` when the version has none: beside it first, then renamed
// into place, so that the app never finds half a program.
std::expected<void, std::string> copy_daemon_in(const fs::path& daemon, const fs::path& version, const Log& say) {
  const fs::path target = version / "bin" / DAEMON_PROGRAM_NAME;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    say("This version has its own bin/varlo; " + daemon.string() + " was not copied in");
    return {};
  }
  if (!fs::is_regular_file(daemon, ec)) return std::unexpected("--varlo: " + daemon.string() + " is not a file");
  const fs::path fresh = version / "bin" / ".varlo.new";
  fs::copy_file(daemon, fresh, fs::copy_options::overwrite_existing, ec);
  if (!ec)
    fs::permissions(fresh,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
  if (!ec) fs::rename(fresh, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return std::unexpected("cannot copy " + daemon.string() + " in: " + ec.message());
  }
  return {};
}

// A release's own files in `tree`, each by name, with bin/varlo when the tree has it: the folder around bin/ may be a
// prefix that holds other programs too (~/.local, where the root itself lives, among them).
std::expected<std::vector<fs::path>, std::string> files_to_take(const fs::path& tree, const AppIdentity& identity) {
  std::vector<fs::path> files = release_files(identity.identifier);
  std::error_code ec;
  for (const fs::path& file : files)
    if (!fs::is_regular_file(tree / file, ec))
      return std::unexpected(
          tree.string() + " is not an unpacked release: it has no " + file.string() +
          "; nothing was written. Install from the release archive instead: mkdir varlo && tar -xzf varlo-desktop-" +
          identity.version + "-" + std::string(core::updater::PLATFORM) +
          ".tar.gz -C varlo && varlo/bin/varlo-desktop-update --install (from a build: cmake --install <build> "
          "--prefix <folder>, then <folder>/bin/varlo-desktop-update --install)");
  const fs::path daemon = fs::path("bin") / DAEMON_PROGRAM_NAME;
  if (fs::is_regular_file(tree / daemon, ec)) files.push_back(daemon);
  return files;
}

// Fills a version's folder with the named files of the tree, and the daemon's program when it is given and the tree
// has none.
Fill copy_release(const fs::path& tree, const std::vector<fs::path>& files, const std::optional<fs::path>& daemon,
                  const Log& say) {
  return [&tree, &files, &daemon, &say](const fs::path& into) -> std::expected<void, std::string> {
    for (const fs::path& file : files) {
      std::error_code ec;
      fs::create_directories((into / file).parent_path(), ec);
      if (!ec) fs::copy_file(tree / file, into / file, ec);
      if (ec) return std::unexpected("cannot copy " + (tree / file).string() + ": " + ec.message());
    }
    if (!daemon) return {};
    return copy_daemon_in(*daemon, into, say);
  };
}

}  // namespace

std::expected<Places, std::string> places_from_environment() {
  auto data = core::files::data_home();
  auto config = core::files::config_home();
  const char* home = std::getenv("HOME");
  if (!data || !config || !home || !fs::path(home).is_absolute())
    return std::unexpected(std::string("HOME must name the home folder"));
  return Places{*data, *config, home};
}

fs::path install_root(const Places& places, std::string_view identifier) {
  return places.data_home / (std::string(identifier) + ".app");
}

std::optional<fs::path> exec_program(std::string_view entry_text) {
  std::string_view value;
  for (std::string_view rest = entry_text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.starts_with("Exec=")) {
      value = line.substr(5);
      break;
    }
  }
  if (value.empty()) return std::nullopt;
  // First the escapes of a string value, then the quoting of the command's first argument.
  std::string command;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      command += value[i];
      continue;
    }
    const char next = value[++i];
    command += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  std::string program;
  if (command.starts_with('"')) {
    std::size_t i = 1;
    for (; i < command.size() && command[i] != '"'; ++i) {
      if (command[i] == '\\' && i + 1 < command.size()) ++i;
      program += command[i];
    }
    if (i == command.size()) return std::nullopt;
  } else {
    program = command.substr(0, command.find(' '));
  }
  std::string unpercent;
  for (std::size_t i = 0; i < program.size(); ++i) {
    unpercent += program[i];
    if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
  }
  return fs::path(unpercent);
}

std::vector<fs::path> release_files(std::string_view identifier) {
  const fs::path hicolor = fs::path("share") / "icons" / "hicolor";
  const std::string icon = std::string(identifier);
  std::vector<fs::path> files{fs::path("bin") / PROGRAM_NAME, fs::path("bin") / INSTALLER_PROGRAM_NAME,
                              fs::path("share") / "applications" / (icon + ".desktop")};
  for (std::uint32_t size : config::default_window_icon().sizes) {
    const std::string pixels = std::to_string(size);
    files.push_back(hicolor / (pixels + "x" + pixels) / "apps" / (icon + ".png"));
  }
  files.push_back(hicolor / "scalable" / "apps" / (icon + ".svg"));
  return files;
}

std::expected<void, std::string> install_tree(const fs::path& tree, const std::optional<fs::path>& daemon,
                                              const AppIdentity& identity, const Places& places, const Log& say) {
  auto own = core::updater::parse_semver(identity.version);
  if (!own) return std::unexpected("this installer's version: " + own.error());
  const auto files = files_to_take(tree, identity);
  if (!files) return std::unexpected(files.error());
  const fs::path root = install_root(places, identity.identifier);
  auto lock = lock_new_root(root, say);
  if (!lock) return std::unexpected(lock.error());
  if (auto checked = check_versions_folder(root); !checked) return std::unexpected(checked.error());
  const Log log = log_to(root);

  const auto installed = current_version(root);
  if (!installed) say(installed.error() + ": Varlo installs as if none were installed, and removes no version");
  std::strong_ordering order = std::strong_ordering::greater;
  if (installed && *installed)
    if (auto installed_version = core::updater::parse_semver(**installed))
      order = core::updater::precedence(*own, *installed_version);
  if (order == std::strong_ordering::less)
    return std::unexpected("Varlo " + **installed + " is installed, which is newer than this release's " +
                           identity.version + "; nothing was changed");
  if (order == std::strong_ordering::equal) {
    say("Varlo " + identity.version + " is installed already in " + root.string() +
        "; its desktop entry, icons and link were written again");
    log("first install of " + identity.version + ": already installed, entries written again");
    // The one thing installing the same version may still add is the daemon's program it lacked.
    if (daemon)
      if (auto copied = copy_daemon_in(*daemon, root / "versions" / identity.version, say); !copied)
        return std::unexpected(copied.error());
  } else {
    log("first install of " + identity.version + " from " + tree.string());
    auto placed = install_version(root, identity.version, copy_release(tree, *files, daemon, say), log);
    if (!placed) {
      log("the install failed, current is unchanged: " + placed.error());
      return std::unexpected(placed.error());
    }
    say("Installed Varlo " + identity.version + " into " + root.string());
  }
  if (auto written = write_desktop_files(root, identity.identifier, places, say); !written)
    return std::unexpected(written.error());
  std::error_code ec;
  const fs::path daemon_program = root / "versions" / identity.version / "bin" / DAEMON_PROGRAM_NAME;
  if (!fs::exists(daemon_program, ec))
    say("Varlo will not find its daemon until " + daemon_program.string() +
        " is there: install with --varlo PATH, or copy the varlo program there");
  return {};
}

std::expected<void, std::string> uninstall(const AppIdentity& identity, const Places& places, const Log& say) {
  const fs::path root = install_root(places, identity.identifier);
  const DesktopFiles files = desktop_files(places, identity.identifier);
  std::error_code ec;
  std::optional<RootLock> lock;
  if (fs::is_directory(fs::symlink_status(root, ec))) {
    auto locked = lock_root(root, say);
    if (!locked) return std::unexpected(locked.error());
    lock.emplace(std::move(*locked));
  }
  auto remove_if = [&say](const fs::path& path, bool ours) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    if (!ours) {
      say("Left " + path.string() + " as it is: Varlo's install did not write it");
      return;
    }
    fs::remove(path, ec);
    say(ec ? "Could not remove " + path.string() + ": " + ec.message() : "Removed " + path.string());
  };

  remove_if(files.entry, entry_starts_from_root(files.entry, root));
  remove_if(files.login_entry, entry_starts_from_root(files.login_entry, root));
  remove_if(files.link, fs::is_symlink(fs::symlink_status(files.link, ec)) &&
                            starts_from_root(fs::read_symlink(files.link, ec), root));
  // An icon is the install's when it holds what one of the installed versions carries.
  std::size_t icons_removed = 0;
  for (const auto& version : fs::directory_iterator(root / "versions", ec)) {
    for (const fs::path& icon : icons_of(version.path(), identity.identifier)) {
      const fs::path placed = files.icons / icon;
      auto ours = core::files::read_small_file(version.path() / "share" / "icons" / "hicolor" / icon, MAX_ENTRY_BYTES);
      auto there = core::files::read_small_file(placed, MAX_ENTRY_BYTES);
      std::error_code removed;
      if (ours && there && *ours == *there && fs::remove(placed, removed)) ++icons_removed;
    }
  }
  if (icons_removed > 0) say("Removed " + std::to_string(icons_removed) + " icons under " + files.icons.string());

  if (lock) {
    // Aside first, still under the lock: an installer that waited for it then finds no root, where it would otherwise
    // lock a .lock in a folder being deleted and write a version into what is left of it.
    const fs::path aside =
        root.parent_path() / ("." + root.filename().string() + ".removed-" + std::to_string(::getpid()));
    fs::rename(root, aside, ec);
    if (ec) {
      say("Could not remove " + root.string() + ": " + ec.message());
    } else {
      fs::remove_all(aside, ec);
      say(ec ? "Removed " + root.string() + ", but not all of " + aside.string() + ": " + ec.message()
             : "Removed " + root.string());
    }
  } else {
    say("Varlo was not installed in " + root.string());
  }
  say("Kept your settings and data in " + (places.config_home / identity.identifier).string() + " and " +
      (places.data_home / identity.identifier).string());
  return {};
}

}  // namespace varlo::installer
