/*
 * Implements the Updater for Linux. build checks the settings, and check fetches and reads the
 * release manifest. download fetches the package and verifies its minisign signature and trusted
 * comment. install verifies the bytes again, writes them into a private temporary folder and
 * starts the bundled installer detached. The environment supplies everything that touches the
 * process: where the packaged copy lives, how a program is started, the temporary folder and the
 * process id. running_environment fills it from the real process. An Updater keeps only a
 * reference to its environment, which must therefore outlive it.
 */
#include "core/updater/updater.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/child_process.hpp"
#include "core/log.hpp"
#include "core/updater/minisign.hpp"
#include "core/updater/release_signature.hpp"
#include "core/updater/semver.hpp"
#include "varlo_rpc/printable.hpp"

namespace varlo::core::updater {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

bool is_loopback_http(std::string_view url) {
  for (std::string_view prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                                  "http://[::1]:", "http://[::1]/"})
    if (url.starts_with(prefix)) return true;
  return false;
}

std::string user_agent(const UpdaterSettings& settings) {
  return "varlo-desktop-updater/" + settings.current_version;
}

// Retries on EINTR and advances past partial writes until every byte is written; a write of zero
// bytes ends the loop as an error.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::unexpected(std::string(std::strerror(errno)));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// Writes the package into a new folder that only this user can enter; answers the package's path.
std::expected<fs::path, std::string> write_package(const fs::path& temp_folder, const std::string& version,
                                                   std::span<const std::uint8_t> bytes) {
  // mkdtemp replaces the six X characters and creates the folder with mode 0700, so a fresh folder
  // is made on every call.
  std::string folder = (temp_folder / "varlo-update-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr)
    return std::unexpected("could not create a folder for the update: " + std::string(std::strerror(errno)));
  const fs::path package = fs::path(folder) / ("varlo-desktop-" + version + ".tar.gz");
  // O_EXCL and O_NOFOLLOW make the open fail rather than reuse an existing file or follow a link
  // placed at that name.
  int fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  std::expected<void, std::string> written =
      fd < 0 ? std::unexpected(std::string(std::strerror(errno))) : write_all(fd, bytes);
  // Flushed to disk before the installer, a separate process, reads the file.
  if (written && ::fsync(fd) != 0) written = std::unexpected(std::string(std::strerror(errno)));
  if (fd >= 0) ::close(fd);
  // Any failure removes the whole new folder, so no half-written package is left behind.
  if (!written) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return std::unexpected("could not write the update package: " + written.error());
  }
  return package;
}

// The signature holds for the built-in key, and its trusted comment names the offered version on this platform: an
// older package of ours, or one for another platform, cannot pass for the offer.
std::expected<void, std::string> verify_package(std::span<const std::uint8_t> bytes, const Update& update,
                                                std::string_view public_key) {
  // A passing signature yields the trusted comment, which is then checked against the offered
  // version.
  auto comment = verify_minisign(bytes, update.signature, public_key);
  if (!comment) return std::unexpected(comment.error());
  if (auto matches = check_trusted_comment(*comment, update.version); !matches) {
    log::updater()->error("refusing the update package: {}", varlo_rpc::printable(matches.error()));
    return matches;
  }
  return {};
}

}  // namespace

// For "/opt/v/versions/1.2.3/bin/app", bin is ".../bin", version is ".../1.2.3", versions is
// ".../versions" and the root is "/opt/v".
std::optional<PackagedCopy> packaged_copy_of(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  const fs::path version = bin.parent_path();
  const fs::path versions = version.parent_path();
  if (bin.filename() != "bin" || versions.filename() != "versions") return std::nullopt;
  const fs::path root = versions.parent_path();
  // `current` is the installer's relative link to one of the root's versions.
  std::error_code ec;
  const fs::path current = fs::read_symlink(root / "current", ec);
  // The link must read as exactly "versions/<name>": an absolute target, or one with another
  // parent, refuses the copy.
  if (ec || current.parent_path() != "versions" || current.filename().empty()) return std::nullopt;
  const fs::path installer = bin / INSTALLER_NAME;
  // The installer must be a regular file beside the executable; a missing installer or an error
  // means this is not a packaged copy.
  if (!fs::is_regular_file(installer, ec)) return std::nullopt;
  return PackagedCopy{root, installer};
}

UpdaterSettings settings_from(const config::AppConfig& config) {
  const config::UpdaterSettings& updater = config.plugins.updater;
  return {.endpoint = updater.endpoints.empty() ? std::string() : std::string(updater.endpoints.front()),
          .pubkey = std::string(updater.pubkey),
          .current_version = std::string(config.identity.version)};
}

UpdaterEnvironment running_environment(UpdaterSettings settings) {
  UpdaterEnvironment environment;
  environment.settings = std::move(settings);
  // Evaluated on each call, so every download and install reads /proc/self/exe afresh.
  environment.packaged_copy = [] {
    std::error_code ec;
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::nullopt : packaged_copy_of(executable);
  };
  environment.start_program = [](const fs::path& program,
                                 std::span<const std::string> arguments) -> std::expected<void, std::string> {
    // The installer outlives the app, which is why it is never waited for, and runs in a session of its own, so
    // that the end of the app's session or a hang-up cannot stop it half-way.
    auto started = core::spawn_quiet(program, arguments, core::Session::own);
    // The session of its own is requested by Session::own in the spawn above.
    if (!started) return std::unexpected(started.error().message());
    return {};
  };
  const char* temp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  environment.temp_folder = temp && *temp ? fs::path(temp) : fs::path("/tmp");
  environment.process_id = static_cast<long>(::getpid());
  return environment;
}

std::expected<Updater, std::string> Updater::build(const UpdaterEnvironment& environment) {
  const UpdaterSettings& settings = environment.settings;
  // The checks run in order, key then version then endpoint, and the first failure is the answer.
  if (auto key = check_public_key(settings.pubkey); !key)
    return std::unexpected("the updater's public key: " + key.error());
  if (auto version = parse_semver(settings.current_version); !version) return std::unexpected(version.error());
  // Plain http is accepted only when loopback_http is set and the endpoint is on the loopback
  // address.
  if (!settings.endpoint.starts_with("https://") && !(settings.loopback_http && is_loopback_http(settings.endpoint)))
    return std::unexpected("the update endpoint must use https: " + settings.endpoint);
  return Updater(environment);
}

asio::awaitable<std::expected<std::optional<Update>, std::string>> Updater::check() const {
  const UpdaterSettings& settings = environment_.settings;
  // Arguments of an awaited call are named first: GCC 12 mishandles temporaries there.
  HttpRequest request{.url = settings.endpoint,
                      .accept = "application/json",
                      .user_agent = user_agent(settings),
                      .protocols = settings.loopback_http ? "http,https" : "https",
                      .max_body = MAX_MANIFEST_BYTES};
  auto response = co_await http_get(std::move(request));
  if (!response) co_return std::unexpected(response.error());
  // 204 means no update, and the body is not read.
  if (response->status == 204) co_return std::nullopt;
  // Every other status outside 200–299 is an error, with a fixed text shown to the user and a log
  // line.
  if (response->status < 200 || response->status > 299) {
    log::updater()->error("update endpoint did not respond with a successful status code");
    co_return std::unexpected("Could not fetch a valid release JSON from the remote");
  }
  std::string_view body(reinterpret_cast<const char*>(response->body.data()), response->body.size());
  // The running version is passed along; the manifest reader answers no update when the offer is
  // not newer.
  auto manifest = read_manifest(body, settings.current_version);
  if (!manifest) {
    log::updater()->error("failed to deserialize update response: {}", varlo_rpc::printable(manifest.error()));
    co_return std::unexpected(manifest.error());
  }
  co_return std::move(*manifest);
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> Updater::download(const Update& update,
                                                                                         ChunkReport on_chunk) const {
  // Refused before any request, so a copy that cannot install never downloads.
  if (!environment_.packaged_copy()) co_return std::unexpected(std::string(NOT_PACKAGED));
  if (!update.url.starts_with("https://"))
    log::updater()->warn("the update download URL {} does not use https; its signature is checked all the same",
                         varlo_rpc::printable(update.url));
  HttpRequest request{.url = update.url,
                      .accept = "application/octet-stream",
                      .user_agent = user_agent(environment_.settings),
                      .protocols = "http,https",
                      .max_body = MAX_PACKAGE_BYTES};
  auto response = co_await http_get(std::move(request), std::move(on_chunk));
  if (!response) co_return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299)
    co_return std::unexpected("Download request failed with status: `" + status_text(response->status) + "`");
  // The bytes are returned only after the signature and the trusted comment have passed.
  if (auto verified = verify_package(response->body, update, environment_.settings.pubkey); !verified)
    co_return std::unexpected(verified.error());
  co_return std::move(response->body);
}

std::expected<void, std::string> Updater::install(const Update& update, std::span<const std::uint8_t> bytes,
                                                  AfterInstall after) const {
  // Checked again at install time, because the bytes may have been stored in the pending state
  // long before.
  auto copy = environment_.packaged_copy();
  if (!copy) return std::unexpected(std::string(NOT_PACKAGED));
  // Verified again, because the bytes reach this method from the pending state rather than
  // straight from download.
  if (auto verified = verify_package(bytes, update, environment_.settings.pubkey); !verified)
    return std::unexpected(verified.error());
  // The version names the folder the installer extracts into, so it must be a plain semantic version.
  if (auto version = parse_semver(update.version); !version) return std::unexpected(version.error());
  auto package = write_package(environment_.temp_folder, update.version, bytes);
  if (!package) return std::unexpected(package.error());
  // The installer verifies the package again, against its own built-in key, before it extracts anything.
  std::vector<std::string> arguments{"--package",   package->string(),
                                     "--signature", update.signature,
                                     "--root",      copy->root.string(),
                                     "--version",   update.version,
                                     "--pid",       std::to_string(environment_.process_id)};
  // Without --start the installer leaves the new version stopped, as the install on exit needs.
  if (after == AfterInstall::start_new_version) arguments.emplace_back("--start");
  // On failure the package's folder, which is the mkdtemp folder, is removed with everything in
  // it.
  if (auto started = environment_.start_program(copy->installer, arguments); !started) {
    std::error_code ignored;
    fs::remove_all(package->parent_path(), ignored);
    return std::unexpected("the installer could not be started: " + started.error());
  }
  return {};
}

}  // namespace varlo::core::updater
