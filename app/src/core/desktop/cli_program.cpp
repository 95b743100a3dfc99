/*
 * Finds the `varlo` program in the running executable's folder and answers the desktop page's
 * command-line install commands. On this platform those commands only report `Unsupported` or
 * fail. `cli_program_path` resolves `/proc/self/exe` and hands the result to
 * `cli_program_path_beside`. `cli_install` goes through `cli_install_after`, so a missing program
 * reports its not-found error before the unsupported error.
 */
#include "core/desktop/cli_program.hpp"

#include <system_error>

namespace varlo::core::desktop {

namespace fs = std::filesystem;
using varlo_rpc::ErrorCode;

namespace {

TunnelError program_not_found() {
  return {ErrorCode::NotFound, "The bundled varlo binary was not found",
          "Put the daemon's `varlo` program beside varlo-desktop; `cmake --install` copies the one named by "
          "-DVARLO_CLI_PROGRAM=<path> into the same bin folder",
          std::nullopt};
}

CliInstall unsupported() {
  return {CliState::Unsupported, std::nullopt, std::nullopt};
}

}  // namespace

std::expected<fs::path, TunnelError> cli_program_path() {
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  // A link that cannot be read gives the same not-found error and hint as a missing file, not the
  // system's text.
  if (ec) return std::unexpected(program_not_found());
  return cli_program_path_beside(executable);
}

std::expected<fs::path, TunnelError> cli_program_path_beside(const fs::path& executable) {
  // A bare file name has no folder to look in.
  if (!executable.has_parent_path()) return std::unexpected(program_not_found());
  fs::path program = executable.parent_path() / CLI_PROGRAM_NAME;
  std::error_code ec;
  // `is_regular_file` follows links. An error while checking, or a folder of that name, both count
  // as the program being missing.
  if (!fs::is_regular_file(program, ec)) return std::unexpected(program_not_found());
  return program;
}

CliInstall cli_status() {
  return unsupported();
}

std::expected<CliInstall, TunnelError> cli_install() {
  return cli_install_after(cli_program_path());
}

std::expected<CliInstall, TunnelError> cli_install_after(std::expected<fs::path, TunnelError> lookup) {
  // The lookup error is passed on first, so a missing program is reported ahead of the platform
  // limit.
  if (!lookup) return std::unexpected(std::move(lookup.error()));
  return std::unexpected(
      TunnelError::with_code(ErrorCode::Usage, "Installing varlo on PATH is not supported on this platform yet"));
}

std::expected<CliInstall, TunnelError> cli_uninstall() {
  return unsupported();
}

Edition app_edition() {
  return Edition::Direct;
}

}  // namespace varlo::core::desktop
