#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

// The installer program's entry: the three things it is run for, told apart by their arguments.
//   --package P --signature S --root R --version V --pid N [--start]   the app's update
//   --install [--varlo PATH]                                           a person's first install, from the unpacked tree
//   --uninstall                                                        a person's removal
namespace varlo::installer {

// What a build of the installer trusts and is.
struct InstallerBuild {
  std::string_view public_key;  // standard base64 of the minisign public-key file packages are signed with
  std::string_view identifier;
  std::string_view version;
  std::chrono::milliseconds start_window;
};

// Readies the process before anything else runs: descriptors 0-2 that were closed are opened on /dev/null, and
// SIGPIPE is ignored, so that a closed output stops no run half-way.
void keep_standard_streams();

// Runs the installer with the program's arguments (its own name left out); answers the exit status.
int run_installer(std::span<const std::string> arguments, const InstallerBuild& build);

}  // namespace varlo::installer
