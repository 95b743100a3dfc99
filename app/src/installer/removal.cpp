#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/files.hpp"
#include "installer/desktop_files.hpp"
#include "installer/first_install.hpp"

namespace varlo::installer {

namespace fs = std::filesystem;

namespace {

// One of Varlo's files outside the root, as the removal moves it.
struct Moved {
  fs::path path;   // where it was
  fs::path aside;  // where it is until it is deleted
  bool icon = false;
};

// Renames `path` to a name beside it that nothing else has: the name is made first (mkstemp, or mkdtemp for a
// folder), and the rename then replaces what was made.
std::expected<fs::path, std::string> move_aside(const fs::path& path, bool folder) {
  std::string name = (path.parent_path() / aside_prefix(path)).string() + "XXXXXX";
  if (folder) {
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  } else {
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    ::close(fd);
  }
  if (::rename(path.c_str(), name.c_str()) != 0) {
    const int error = errno;
    if (folder)
      ::rmdir(name.c_str());
    else
      ::unlink(name.c_str());
    return std::unexpected(std::string(std::strerror(error)));
  }
  return fs::path(name);
}

// Puts what was moved aside back where it was, the last moved first.
void put_back(std::vector<Moved>& moved, Outcome& outcome) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it)
    if (::rename(it->aside.c_str(), it->path.c_str()) != 0)
      outcome.fault("Could not put " + it->path.string() + " back from " + it->aside.string() + ": " +
                    std::strerror(errno));
  moved.clear();
}

// Decides, before anything moves, which of the desktop files are Varlo's. Those that are not are said and left.
std::vector<Moved> judge(const fs::path& root, const DesktopFiles& files, std::string_view identifier,
                         const Outcome& outcome) {
  std::vector<Moved> ours;
  auto take_if = [&](const fs::path& path, bool is_ours) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    if (is_ours)
      ours.push_back({path, {}});
    else
      outcome.say("Left " + path.string() + " as it is: Varlo's install did not write it");
  };
  take_if(files.entry, entry_starts_from_root(files.entry, root));
  take_if(files.login_entry, entry_starts_from_root(files.login_entry, root));
  take_if(files.link, link_starts_from_root(files.link, root));
  // An icon is the install's when it holds what one of the installed versions carries.
  std::error_code ec;
  for (const auto& version : fs::directory_iterator(root / "versions", ec)) {
    for (const fs::path& icon : icons_of(version.path(), identifier)) {
      const fs::path placed = files.icons / icon;
      if (std::ranges::any_of(ours, [&placed](const Moved& m) { return m.path == placed; })) continue;
      auto carried =
          core::files::read_small_file(version.path() / "share" / "icons" / "hicolor" / icon, MAX_ENTRY_BYTES);
      auto there = core::files::read_small_file(placed, MAX_ENTRY_BYTES);
      if (carried && there && *carried == *there) ours.push_back({placed, {}, true});
    }
  }
  return ours;
}

}  // namespace

bool uninstall(const AppIdentity& identity, const Places& places, const Report& report) {
  Outcome outcome(report);
  const fs::path root = install_root(places, identity.identifier);
  const DesktopFiles files = desktop_files(places, identity.identifier);
  const auto installed = check_root_kind(root);
  if (!installed) return outcome.stop(installed.error());
  // Held to the end: the lock file goes with the root, and a run that waited for it then finds the root gone.
  std::optional<RootLock> lock;
  if (*installed) {
    auto locked = lock_root(root, outcome.say_log());
    if (!locked) return outcome.stop(locked.error());
    lock.emplace(std::move(*locked));
    outcome.say("Removing Varlo from " + root.string());
  }
  clear_leftovers(places, identity.identifier, outcome);

  // Everything aside first, the root last: when the root cannot go, all the rest comes back.
  std::vector<Moved> moved = judge(root, files, identity.identifier, outcome);
  for (Moved& each : moved) {
    auto aside = move_aside(each.path, false);
    if (!aside) {
      const std::string reason = "Could not move " + each.path.string() + " aside: " + aside.error();
      std::erase_if(moved, [](const Moved& m) { return m.aside.empty(); });
      put_back(moved, outcome);
      return outcome.stop(reason + "; nothing was removed");
    }
    each.aside = *aside;
  }
  std::optional<fs::path> moved_root;
  if (*installed) {
    auto aside = move_aside(root, true);
    if (!aside) {
      put_back(moved, outcome);
      return outcome.stop("Could not move " + root.string() + " aside: " + aside.error() + "; nothing was removed");
    }
    moved_root = *aside;
  }

  // Then only what was moved is deleted: files an install made meanwhile under the same names stay.
  std::size_t icons = 0;
  for (const Moved& each : moved) {
    std::error_code ec;
    fs::remove(each.aside, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      outcome.fault("Could not remove " + each.path.string() + ", moved aside as " + each.aside.string() + ": " +
                    ec.message());
    else if (each.icon)
      ++icons;
    else
      outcome.say("Removed " + each.path.string());
  }
  if (icons > 0) outcome.say("Removed " + std::to_string(icons) + " icons under " + files.icons.string());
  if (moved_root) {
    if (auto deleted = delete_moved_root(*moved_root); !deleted)
      outcome.fault("Could not remove all of " + root.string() + ", moved aside as " + moved_root->string() + ": " +
                    deleted.error());
    else
      outcome.say("Removed " + root.string());
  } else {
    outcome.say("Varlo was not installed in " + root.string());
  }
  outcome.say("Kept your settings and data in " + (places.config_home / identity.identifier).string() + " and " +
              (places.data_home / identity.identifier).string());
  return outcome.ok();
}

}  // namespace varlo::installer
