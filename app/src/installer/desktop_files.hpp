#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/first_install.hpp"

// What the first install gives the desktop outside the root, how a run tells Varlo's files from others of the same
// name, and what a run cut short leaves behind for the next one to clear. Shared by the first install and the
// removal.
namespace varlo::installer {

// Entries and icons are small; anything larger at their names is not ours.
inline constexpr std::size_t MAX_ENTRY_BYTES = 1 << 20;

// The files the install gives the desktop, all outside the root.
struct DesktopFiles {
  std::filesystem::path entry;        // <data>/applications/<identifier>.desktop
  std::filesystem::path icons;        // <data>/icons/hicolor
  std::filesystem::path link;         // ~/.local/bin/varlo-desktop
  std::filesystem::path login_entry;  // <config>/autostart/<identifier>.desktop
};
DesktopFiles desktop_files(const Places& places, std::string_view identifier);

// The icons a version's tree carries, relative to share/icons/hicolor ("48x48/apps/<identifier>.png").
std::vector<std::filesystem::path> icons_of(const std::filesystem::path& version_tree, std::string_view identifier);

// Whether `program` is the app of the root: `<root>/current/bin/varlo-desktop` or
// `<root>/versions/<version>/bin/varlo-desktop`, where the folder before `current` or `versions` is the root itself
// however either is spelled ("/./", "..", "//", a home reached through a link): the same device and inode, or the same
// resolved path while the root is not there. `current` is never followed.
bool starts_from_root(const std::optional<std::filesystem::path>& program, const std::filesystem::path& root);
// Whether the desktop entry at `entry` starts the root's app, and whether `link` is a symbolic link to it.
bool entry_starts_from_root(const std::filesystem::path& entry, const std::filesystem::path& root);
bool link_starts_from_root(const std::filesystem::path& link, const std::filesystem::path& root);

// Whether a run may use the root: answers whether it is there (a folder of its own). A symbolic link or a mount point
// at its name, or anything else that is not a folder, is not Varlo's to write into or move: the error says which it is
// and what to do by hand.
std::expected<bool, std::string> check_root_kind(const std::filesystem::path& root);

// A run's account to the person: each step through `say` once it is done, each fault through `fault`; any fault
// fails the run.
class Outcome {
 public:
  explicit Outcome(const Report& report) : report_(report) {}
  void say(std::string_view line) const { report_.say(line); }
  void fault(std::string_view line) {
    failed_ = true;
    report_.fault(line);
  }
  // Tells why the run stops here; answers the run's failure.
  bool stop(std::string_view line) {
    fault(line);
    return false;
  }
  bool ok() const { return !failed_; }
  const Log& say_log() const { return report_.say; }

 private:
  const Report& report_;
  bool failed_ = false;
};

// What a removal moves `path` aside as begins with this: `.<name>.removed-`, beside it.
std::string aside_prefix(const std::filesystem::path& path);

// Deletes a root that a removal moved aside: all but its `.lock`, then the `.lock`, then the folder, so that a run
// looking at it meanwhile still finds its lock. Never follows a link. What is already gone counts as deleted.
std::expected<void, std::string> delete_moved_root(const std::filesystem::path& aside);

// Clears what an interrupted removal or install left: roots moved aside beside the root (new and older names) that no
// run still holds the lock of, desktop files moved aside, and the half-written copies of the install's own desktop
// files. Says each thing removed; a thing that cannot be removed is a fault.
void clear_leftovers(const Places& places, std::string_view identifier, Outcome& outcome);

}  // namespace varlo::installer
