#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/updater/http_get.hpp"
#include "core/updater/manifest.hpp"
#include "varlo_config/app_config.hpp"

namespace varlo::core::updater {

// Where updating reads from: the manifest's address, the public key that packages must be signed with (standard
// base64 of a minisign public-key file) and the running version. The app takes them from its built-in
// configuration and nowhere else.
struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;
  std::string current_version;
  // Plain http is refused for the manifest unless the endpoint is on the loopback address and this is set: only a
  // test build of the app sets it.
  bool loopback_http = false;
};

// A copy installed from the package: `<root>/versions/<version>/bin/<executable>`, with `<root>/current` naming the
// version in use and the installer beside the executable.
struct PackagedCopy {
  std::filesystem::path root;
  std::filesystem::path installer;
};

// Starts a program detached from the app, without a shell; the error is the system's text.
using ProgramStarter =
    std::function<std::expected<void, std::string>(const std::filesystem::path& program, std::span<const std::string>)>;

// What the updater needs besides its settings; the defaults are the real ones.
struct UpdaterEnvironment {
  UpdaterSettings settings;
  // The copy this process runs from when it was installed from the package; none for a build tree or a system-wide
  // install.
  std::function<std::optional<PackagedCopy>()> packaged_copy;
  ProgramStarter start_program;
  std::filesystem::path temp_folder;  // $TMPDIR or /tmp
  long process_id = 0;
};

// The settings the configuration carries: its first endpoint, its public key and the app's version.
UpdaterSettings settings_from(const config::AppConfig& config);

// The environment of the running process around `settings`.
UpdaterEnvironment running_environment(UpdaterSettings settings);

// The copy whose executable is `executable` (as /proc/self/exe names it): its root when it sits at
// `<root>/versions/<version>/bin/`, `<root>/current` is a symbolic link and the installer is beside it.
std::optional<PackagedCopy> packaged_copy_of(const std::filesystem::path& executable);

inline constexpr std::string_view INSTALLER_NAME = "varlo-desktop-update";
inline constexpr std::string_view NOT_PACKAGED =
    "this copy of Varlo was not installed from its package, so it cannot update itself";
inline constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;
inline constexpr std::size_t MAX_PACKAGE_BYTES = std::size_t{1} << 30;

// Whether the installer starts the installed version once it is in place.
enum class AfterInstall : std::uint8_t { start_new_version, leave_stopped };

// The updater facility: checks the manifest, downloads and verifies packages, starts the installer. Built anew for
// each use; every operation answers its error as display text, and logs what the manifest check logs.
class Updater {
 public:
  // Fails when the settings cannot serve: a public key that is not a minisign key, a running version that is not a
  // semantic version, an endpoint that is not https.
  static std::expected<Updater, std::string> build(const UpdaterEnvironment& environment);

  // GET of the manifest. 204 and a version that is not newer are no update.
  boost::asio::awaitable<std::expected<std::optional<Update>, std::string>> check() const;

  // The package's bytes, whose signature holds for the built-in key and whose signed trusted comment names the
  // offered version on this platform (`check_trusted_comment`). `on_chunk` sees every piece as it arrives. Refuses
  // before any request when this copy was not installed from the package.
  boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> download(const Update& update,
                                                                                         ChunkReport on_chunk) const;

  // Verifies the bytes and their trusted comment again, writes them into a new private folder under the temporary
  // folder and starts the installer on them, detached. Success means the installer runs: the app must end now, with
  // exit code 0.
  std::expected<void, std::string> install(const Update& update, std::span<const std::uint8_t> bytes,
                                           AfterInstall after) const;

 private:
  explicit Updater(const UpdaterEnvironment& environment) : environment_(environment) {}
  const UpdaterEnvironment& environment_;
};

}  // namespace varlo::core::updater
