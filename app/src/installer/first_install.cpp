/*
 * Installs an unpacked release tree into the per-user root as a version, then gives the desktop an
 * entry, icons and a link that all start the root's `current` program. install_tree keeps a fixed
 * order. First read_release reads and checks everything the tree must supply. Then the root's kind
 * is checked, the root is created and locked, its layout is checked and leftovers are cleared.
 * Only after that are versions compared and files written. A newer release goes in through
 * install_version with copy_release as its fill, and the same version only gains a missing daemon
 * program. Both cases then get their desktop files, and one Outcome collects every step, where any
 * fault fails the run.
 */
#include "installer/first_install.hpp"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "core/desktop/autostart.hpp"
#include "core/files.hpp"
#include "core/updater/release_signature.hpp"
#include "core/updater/semver.hpp"
#include "installer/desktop_files.hpp"
#include "varlo_config/app_config.hpp"

namespace varlo::installer {

namespace fs = std::filesystem;

namespace {

// The desktop entry of a release, made to start `program`; none when it has no Exec line.
std::optional<std::string> entry_starting(std::string_view release_entry, const fs::path& program) {
  // Walks the text line by line and rewrites only the first Exec= line; later Exec= lines are kept
  // as they are. Every line kept gets a "\n", so "Name=V\nExec=v %U\nIcon=v" becomes
  // "Name=V\nExec=<value for program>\nIcon=v\n" without an added blank line at the end.
  std::string entry;
  std::string_view rest = release_entry;
  bool replaced = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may have no newline; the whole rest is then consumed so the loop ends.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.starts_with("Exec=") && !replaced) {
      entry += "Exec=" + core::desktop::exec_value(program, {}) + "\n";
      replaced = true;
    } else {
      entry.append(line).append("\n");
    }
  }
  // read_release calls this on the release's text to refuse a tree before anything is written,
  // which is what lets write_desktop_files dereference the result unchecked.
  if (!replaced) return std::nullopt;
  return entry;
}

// The content goes through core::files::write_atomically; a failure there is the only error
// returned.
std::expected<void, std::string> write_file(const fs::path& path, std::string_view content) {
  if (auto written = core::files::write_atomically(path, content); !written)
    return std::unexpected(written.error().message());
  // Entries and icons are read by the desktop, like the ones a package installs.
  std::error_code ec;
  // The permission error is ignored: a file that was written counts as written even if its mode
  // stays as the write left it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);
  return {};
}

// A symbolic link at `link` to `target`, made beside it and renamed over whatever link was there.
std::expected<void, std::string> place_link(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  // An error here is not reported on its own; create_symlink then fails and that error is
  // returned.
  fs::create_directories(link.parent_path(), ec);
  // For a link named varlo-desktop, the link is first made as .varlo-desktop.new in the same
  // folder. The same folder keeps the rename within one filesystem, so the old link is replaced in
  // one step.
  const fs::path fresh = link.parent_path() / ("." + link.filename().string() + ".new");
  // Clears a .new link that an interrupted run left, since create_symlink does not overwrite.
  fs::remove(fresh, ec);
  fs::create_symlink(target, fresh, ec);
  if (!ec) fs::rename(fresh, link, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return std::unexpected(ec.message());
  }
  return {};
}

// What the install takes from a release tree, read and checked before anything is written.
struct Release {
  // Files of the release to copy into the version, from release_files plus bin/varlo when the tree
  // has one.
  std::vector<fs::path> files;                          // relative to the tree
  std::string entry;                                    // the desktop entry as the release has it
  std::vector<std::pair<fs::path, std::string>> icons;  // relative to share/icons/hicolor, with their bytes
};

// A release's own files in `tree`, each by name, with bin/varlo when the tree has it: the folder around bin/ may be a
// prefix that holds other programs too (~/.local, where the root itself lives, among them).
std::expected<std::vector<fs::path>, std::string> files_to_take(const fs::path& tree, const AppIdentity& identity) {
  // Every name from release_files must be a regular file, following links; one missing name
  // refuses the whole tree with instructions for installing by hand.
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
  // bin/varlo is optional: it is taken only when the tree has it as a regular file.
  const fs::path daemon = fs::path("bin") / DAEMON_PROGRAM_NAME;
  if (fs::is_regular_file(tree / daemon, ec)) files.push_back(daemon);
  return files;
}

// Whether `daemon` can be copied in as the daemon's program: a file this run may read.
std::expected<void, std::string> check_daemon(const fs::path& daemon) {
  std::error_code ec;
  // access() checks readability with the process's real ids, so a file the person cannot read is
  // refused here rather than failing midway through the copy.
  if (!fs::is_regular_file(daemon, ec) || ::access(daemon.c_str(), R_OK) != 0)
    return std::unexpected("--varlo: " + daemon.string() + " is not a file this installer can read");
  return {};
}

std::expected<Release, std::string> read_release(const fs::path& tree, const AppIdentity& identity,
                                                 const std::optional<fs::path>& daemon) {
  // Appended to every refusal below, since all of them happen before the root is touched.
  const std::string unwritten = "; nothing was written";
  auto files = files_to_take(tree, identity);
  if (!files) return std::unexpected(files.error());
  // check_program rejects anything that is not an executable x86-64 Linux program, so a tree built
  // for another platform stops here.
  for (std::string_view program : {PROGRAM_NAME, INSTALLER_PROGRAM_NAME})
    if (auto checked = check_program(tree / "bin" / program, "the release tree"); !checked)
      return std::unexpected(checked.error() + unwritten);
  // Checked now so that a wrong --varlo path stops the run before writing; copy_daemon_in checks
  // it again when it copies.
  if (daemon)
    if (auto checked = check_daemon(*daemon); !checked) return std::unexpected(checked.error() + unwritten);

  Release release{.files = std::move(*files), .entry = {}, .icons = {}};
  const fs::path hicolor = fs::path("share") / "icons" / "hicolor";
  for (const fs::path& file : release.files) {
    // Programs are copied, not read; every other release file, the entry and the icons, is read
    // whole into memory, each bounded by MAX_ENTRY_BYTES.
    if (file.parent_path().filename() == "bin") continue;
    auto text = core::files::read_small_file(tree / file, MAX_ENTRY_BYTES);
    if (!text)
      return std::unexpected("the release tree's " + file.string() +
                             (text.error() == std::errc::file_too_large
                                  ? " is larger than " + std::to_string(MAX_ENTRY_BYTES) + " bytes"
                                  : " cannot be read: " + text.error().message()) +
                             unwritten);
    if (file.extension() == ".desktop") {
      // PROGRAM_NAME only stands in as a program here: the call is made to see whether an Exec
      // line exists.
      if (!entry_starting(*text, PROGRAM_NAME))
        return std::unexpected("the release tree's " + file.string() + " has no Exec line" + unwritten);
      release.entry = std::move(*text);
    } else {
      // Icons are keyed relative to hicolor, so share/icons/hicolor/48x48/apps/<identifier>.png is
      // kept as 48x48/apps/<identifier>.png and later written under the desktop's own hicolor
      // folder.
      release.icons.emplace_back(file.lexically_relative(hicolor), std::move(*text));
    }
  }
  return release;
}

// Writes the desktop entry, the icons and the link, all naming `current`; a link something else put there is left
// alone and said so. Each file that cannot be written is a fault, and the others are still written.
void write_desktop_files(const fs::path& root, std::string_view identifier, const Places& places,
                         const Release& release, Outcome& outcome) {
  const DesktopFiles files = desktop_files(places, identifier);
  // Pointing at `current` rather than a version means an update that switches `current` needs no
  // new desktop entry or link.
  const fs::path program = root / "current" / "bin" / PROGRAM_NAME;
  if (auto written = write_file(files.entry, *entry_starting(release.entry, program)); !written)
    outcome.fault("Could not write the desktop entry " + files.entry.string() + ": " + written.error());
  else
    outcome.say("Wrote the desktop entry " + files.entry.string());

  // Counts only the icons written; each failed one is its own fault and the rest are still tried.
  std::size_t icons = 0;
  for (const auto& [icon, bytes] : release.icons) {
    if (auto written = write_file(files.icons / icon, bytes); !written)
      outcome.fault("Could not write the icon " + (files.icons / icon).string() + ": " + written.error());
    else
      ++icons;
  }
  if (icons > 0) outcome.say("Wrote " + std::to_string(icons) + " icons under " + files.icons.string());

  std::error_code ec;
  // symlink_status sees a dangling link as existing, so even a broken link of someone else is left
  // alone. An unreadable status reads as absent, and the link is then placed.
  if (fs::exists(fs::symlink_status(files.link, ec)) && !link_starts_from_root(files.link, root)) {
    outcome.say("Left " + files.link.string() + " as it is: it is not Varlo's link");
  } else if (auto placed = place_link(files.link, program); !placed) {
    outcome.fault("Could not make the link " + files.link.string() + ": " + placed.error());
  } else {
    outcome.say("Linked " + files.link.string() + " to " + program.string());
  }
}

std::expected<RootLock, std::string> lock_new_root(const fs::path& root, const Log& say) {
  // The root has to exist before locking, because the lock file lives inside it.
  if (auto made = core::files::create_private_folders(root); !made)
    return std::unexpected("cannot create " + root.string() + ": " + made.error().message());
  return lock_root(root, say);
}

// Copies the daemon's program in as `<version>/bin/varlo` when the version has none: beside it first, then renamed
// into place, so that the app never finds half a program.
std::expected<void, std::string> copy_daemon_in(const fs::path& daemon, const fs::path& version, const Log& say) {
  // Any entry at the target, even a dangling link, counts as the version's own daemon program and
  // is kept.
  const fs::path target = version / "bin" / DAEMON_PROGRAM_NAME;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    say("This version has its own bin/varlo; " + daemon.string() + " was not copied in");
    return {};
  }
  // Checked again because time has passed since read_release and the file may have changed.
  if (auto checked = check_daemon(daemon); !checked) return checked;
  const fs::path fresh = version / "bin" / ".varlo.new";
  // A .varlo.new left by an interrupted run is overwritten.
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

// Fills a version's folder with the named files of the tree, and the daemon's program when it is given and the tree
// has none.
Fill copy_release(const fs::path& tree, const std::vector<fs::path>& files, const std::optional<fs::path>& daemon,
                  const Log& say) {
  // The lambda holds references, so tree, files, daemon and say must outlive it; install_tree
  // passes it straight to install_version, which calls it before returning. `into` is the freshly
  // created staging folder, so copy_file never meets an existing file.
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
  // HOME must be set and absolute; the data and configuration folders come from core::files and
  // must both resolve.
  if (!data || !config || !home || !fs::path(home).is_absolute())
    return std::unexpected(std::string("HOME must name the home folder"));
  return Places{*data, *config, home};
}

fs::path install_root(const Places& places, std::string_view identifier) {
  // The root is <data_home>/<identifier>.app, a sibling of any folder named by the bare
  // identifier.
  return places.data_home / (std::string(identifier) + ".app");
}

// Only the first Exec= line counts; an empty value answers none.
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
  // Escapes of the value: \s, \n, \t and \r become their characters and any other escaped
  // character stands for itself, so "\\" becomes "\". A lone backslash at the end is kept.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      command += value[i];
      continue;
    }
    const char next = value[++i];
    command += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  std::string program;
  // A quoted first argument runs to the closing quote, with a backslash keeping the next
  // character. For example, "/opt/my apps/v" %U gives /opt/my apps/v. An unclosed quote answers
  // none.
  if (command.starts_with('"')) {
    std::size_t i = 1;
    for (; i < command.size() && command[i] != '"'; ++i) {
      if (command[i] == '\\' && i + 1 < command.size()) ++i;
      program += command[i];
    }
    if (i == command.size()) return std::nullopt;
  } else {
    // Unquoted, the program ends at the first space, or takes the whole command when there is
    // none.
    program = command.substr(0, command.find(' '));
  }
  std::string unpercent;
  // "%%" stands for one "%", so /a/100%%/v gives /a/100%/v.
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
  // One PNG per size of the built-in icon set; size 48 gives
  // share/icons/hicolor/48x48/apps/<identifier>.png.
  for (std::uint32_t size : config::default_window_icon().sizes) {
    const std::string pixels = std::to_string(size);
    files.push_back(hicolor / (pixels + "x" + pixels) / "apps" / (icon + ".png"));
  }
  files.push_back(hicolor / "scalable" / "apps" / (icon + ".svg"));
  return files;
}

bool install_tree(const fs::path& tree, const std::optional<fs::path>& daemon, const AppIdentity& identity,
                  const Places& places, const Report& report) {
  Outcome outcome(report);
  // The installer's own version must parse, or no comparison with the installed one is possible.
  auto own = core::updater::parse_semver(identity.version);
  if (!own) return outcome.stop("this installer's version: " + own.error());
  // Read before the root is created, so a bad tree leaves the person's folders untouched.
  const auto release = read_release(tree, identity, daemon);
  if (!release) return outcome.stop(release.error());
  const fs::path root = install_root(places, identity.identifier);
  // Checked before lock_new_root, which would otherwise create folders inside a link or mount
  // point.
  if (auto kind = check_root_kind(root); !kind) return outcome.stop(kind.error());
  auto lock = lock_new_root(root, outcome.say_log());
  if (!lock) return outcome.stop(lock.error());
  // Under the lock, so no other run changes the layout between this check and the writes below.
  if (auto checked = check_root_layout(root); !checked) return outcome.stop(checked.error());
  clear_leftovers(places, identity.identifier, outcome);
  const Log log = log_to(root);

  const auto installed = current_version(root);
  // A `current` that leads to no version reads as nothing installed, and the default order below
  // then installs.
  if (!installed) outcome.say(installed.error() + ": Varlo installs as if none were installed, and removes no version");
  // Stays greater when nothing is installed or the installed version does not parse, so both cases
  // install.
  std::strong_ordering order = std::strong_ordering::greater;
  if (installed && *installed)
    if (auto installed_version = core::updater::parse_semver(**installed))
      order = core::updater::precedence(*own, *installed_version);
  if (order == std::strong_ordering::less) {
    return outcome.stop("Varlo " + **installed + " is installed, which is newer than this release's " +
                        identity.version + "; nothing was changed");
  }
  // The same version is not copied again; only its desktop files are rewritten, and a daemon
  // program it lacks is added.
  if (order == std::strong_ordering::equal) {
    outcome.say("Varlo " + identity.version + " is installed already in " + root.string());
    log("first install of " + identity.version + ": already installed, its desktop files are written again");
    // The one thing installing the same version may still add is the daemon's program it lacked.
    if (daemon)
      if (auto copied = copy_daemon_in(*daemon, root / "versions" / identity.version, outcome.say_log()); !copied)
        outcome.fault(copied.error());
  } else {
    log("first install of " + identity.version + " from " + tree.string());
    // The previous version install_version answers is not used here: this run starts nothing and
    // so has nothing to fall back to.
    auto placed =
        install_version(root, identity.version, copy_release(tree, release->files, daemon, outcome.say_log()), log);
    if (!placed) {
      log("the install failed, current is unchanged: " + placed.error());
      return outcome.stop(placed.error());
    }
    outcome.say("Installed Varlo " + identity.version + " into " + root.string());
  }
  // Written in both the same-version and new-version cases, even after a fault in copying the
  // daemon program.
  write_desktop_files(root, identity.identifier, places, *release, outcome);
  std::error_code ec;
  // Looks in the version just installed, or in the one already in place when it was the same.
  const fs::path daemon_program = root / "versions" / identity.version / "bin" / DAEMON_PROGRAM_NAME;
  if (!fs::exists(daemon_program, ec))
    outcome.say("Varlo will not find its daemon until " + daemon_program.string() +
                " is there: install with --varlo PATH, or copy the varlo program there");
  // False when any step said a fault, even though the run went on to its end.
  return outcome.ok();
}

}  // namespace varlo::installer
