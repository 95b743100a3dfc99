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
// the app's login switch made.
namespace varlo::installer {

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

// Installs `tree` (a release archive's unpacked tree) as `identity.version`, copying `daemon` in as bin/varlo when
// the tree has none; the version `current` names already only has its entries refreshed, and an older one is
// refused. Answers the lines to show the person.
std::expected<std::vector<std::string>, std::string> install_tree(const std::filesystem::path& tree,
                                                                  const std::optional<std::filesystem::path>& daemon,
                                                                  const AppIdentity& identity, const Places& places);

// Removes the root's versions, the desktop entry, the icons, the link on PATH and the login entry, each only when
// the install or the app made it; keeps the person's data. Answers the lines to show the person.
std::expected<std::vector<std::string>, std::string> uninstall(const AppIdentity& identity, const Places& places);

}  // namespace varlo::installer
