#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "varlo_rpc/error.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::desktop {

namespace json = varlo_rpc::json;
using varlo_rpc::TunnelError;

inline constexpr std::string_view DESKTOP_MODULE = "varlo_desktop_lib::desktop";

// The command-line program's file name, beside the desktop executable.
inline constexpr std::string_view CLI_PROGRAM_NAME = "varlo";

// Where the command-line program stands on PATH.
enum class CliState : std::uint8_t { Installed, NotInstalled, OtherBinary, Unsupported };

constexpr auto enum_decl(std::type_identity<CliState>) {
  return json::enumeration<CliState>("CliState", DESKTOP_MODULE, "")
      .with(json::variant("Installed", "installed"), json::variant("NotInstalled", "not_installed"),
            json::variant("OtherBinary", "other_binary",
                          " Something else, for example a package-manager install, already holds the path."),
            json::variant("Unsupported", "unsupported"));
}

// The answer of the command-line install commands. Absent paths are written as null.
struct CliInstall {
  CliState state = CliState::Unsupported;
  std::optional<std::filesystem::path> link;
  std::optional<std::filesystem::path> target;
  bool operator==(const CliInstall&) const = default;
};

constexpr auto record_decl(std::type_identity<CliInstall>) {
  return json::record<CliInstall>("CliInstall", DESKTOP_MODULE, "")
      .with(json::required_field("state", &CliInstall::state), json::nullable_field("link", &CliInstall::link),
            json::nullable_field("target", &CliInstall::target));
}

// Which edition of the app runs; the app store edition hides what its sandbox does not allow.
enum class Edition : std::uint8_t { Direct, AppStore };

constexpr auto enum_decl(std::type_identity<Edition>) {
  return json::enumeration<Edition>(
             "Edition", DESKTOP_MODULE,
             " Which build this is. The Mac App Store edition hides what its sandbox does not allow.")
      .with(json::variant("Direct", "direct"), json::variant("AppStore", "app_store"));
}

// The command-line program beside the running executable: that folder joined with "varlo" when it is a regular
// file (after links; it is neither opened nor run, and the path is answered as built), else the `not_found` error
// with a developer hint. Looks again on every call; any thread.
std::expected<std::filesystem::path, TunnelError> cli_program_path();
// The same lookup beside a given executable path.
std::expected<std::filesystem::path, TunnelError> cli_program_path_beside(const std::filesystem::path& executable);

// Page commands of the desktop-integration settings. Linking the program onto PATH is not supported here: the
// status and removal answer `Unsupported` with no link and no target, and installing fails.
CliInstall cli_status();
// The lookup's error unchanged when the program is missing, else `usage` "Installing varlo on PATH is not supported
// on this platform yet".
std::expected<CliInstall, TunnelError> cli_install();
// `cli_install` over a lookup made beforehand.
std::expected<CliInstall, TunnelError> cli_install_after(std::expected<std::filesystem::path, TunnelError> lookup);
std::expected<CliInstall, TunnelError> cli_uninstall();
Edition app_edition();

}  // namespace varlo::core::desktop
