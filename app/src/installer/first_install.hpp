#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer.hpp"

// The first install from an unpacked release archive, and the removal: what a person runs by hand. The install puts
// the archive's tree under the per-user root as a version like any update, and gives the desktop what starts
// `current`: the desktop entry, the icons and a link on PATH. The removal takes back exactly what the install and
// the app's login switch made. A run cut short, by a signal or otherwise, is finished by the next run of either.
namespace varlo::installer {

// What a run tells the person: each step through `say` once it is done, and through `fault` each of Varlo's own files
// it could not write or remove, or why it stopped. A run that said a fault has failed.
struct Report {
  Log say;
  Log fault;
};

// Where a person's files go: the XDG data and configuration folders and the home folder.
struct Places {
  std::filesystem::path data_home;
  std::filesystem::path config_home;
  std::filesystem::path home;
};
std::expected<Places, std::string> places_from_environment();

// The app's identity as the install names its files.
struct AppIdentity {
  std::string identifier;  // names the root, the entries and the icons
  std::string version;     // the version this installer belongs to
};

// The per-user root: a folder of its own beside the app's data folder, never that folder itself.
std::filesystem::path install_root(const Places& places, std::string_view identifier);

// The program a desktop entry's Exec line starts, unquoted and unescaped; none when the text has no Exec line.
std::optional<std::filesystem::path> exec_program(std::string_view entry_text);

// The files of a release that an install takes, relative to its top folder, as `cmake --install` lays them out: the
// app's and the installer's programs, the desktop entry, and the icons at each size of the built-in icon set and the
// scalable one. bin/varlo is not among them: a release may come without the daemon's program.
std::vector<std::filesystem::path> release_files(std::string_view identifier);

// Installs the release files of `tree` (an unpacked release archive, or a prefix `cmake --install` filled) as
// `identity.version`, with its bin/varlo when it has one, else `daemon` copied in as bin/varlo; nothing else of the
// tree is taken. Everything is checked before anything is written: the release files are there, both programs run
// here, the desktop entry has an Exec line, the icons are within their bound, `daemon` is a file, and the root is a
// folder laid out as the installer lays it out. The version `current` names already only has its entries written
// again, and an older one is refused. Reports each step as it happens, the wait for another run on the root
// included; answers whether everything it tried was done.
bool install_tree(const std::filesystem::path& tree, const std::optional<std::filesystem::path>& daemon,
                  const AppIdentity& identity, const Places& places, const Report& report);

// Removes the root's versions, the desktop entry, the icons, the link on PATH and the login entry, each only when
// the install or the app made it; keeps the person's data. Whole or not at all: under the root's lock it decides what
// is Varlo's, moves each of those files aside and then the root, and deletes only what it moved, so that a run waiting
// for the lock finds the root gone and an install that starts meanwhile keeps its own files. When the root cannot be
// moved, everything goes back and nothing is removed. Reports each step; answers whether everything it tried was
// done.
bool uninstall(const AppIdentity& identity, const Places& places, const Report& report);

}  // namespace varlo::installer
