/*
 * Test helpers for the self-update. They find the fixture folder, read and write files,
 * base64-encode bytes and sign files by running the minisign tool as a child process.
 * StartRecorder hands the updater a starter that records calls, or fails them, instead of starting
 * programs. test_environment combines the test key, the recorder and the given folders into an
 * UpdaterEnvironment.
 */
#include "support/update_fixtures.hpp"

#include <sodium.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/child_process.hpp"
#include "core/updater/release_signature.hpp"

namespace varlo::core::testing {

namespace fs = std::filesystem;

namespace {

// Splits PATH at each ':' and answers the first entry that is executable, falling back to
// /usr/bin:/bin when PATH is unset. It throws when no folder has the program.
fs::path find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("the test needs the program " + std::string(name));
}

}  // namespace

fs::path update_fixtures() {
  // The folder comes from the VARLO_UPDATE_FIXTURES macro.
  return VARLO_UPDATE_FIXTURES;
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  // Binary mode and the stream iterators read every byte as it is, with no newline translation.
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a file that could not be opened and a write that failed both
  // throw.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string base64_of(std::string_view bytes) {
  // The encoded length counts a terminating zero: 3 bytes give 4 characters plus 1, and 0 bytes
  // give just the zero, which the resize below drops.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string public_key_of(std::string_view name) {
  return base64_of(read_file(update_fixtures() / (std::string(name) + ".pub")));
}

std::string sign_file(const fs::path& file, std::string_view key, bool legacy, std::string_view trusted_comment) {
  // The signature goes next to the file, so "payload.txt" is signed into "payload.txt.minisig".
  const fs::path signature = file.string() + ".minisig";
  std::vector<std::string> arguments{"-S",
                                     "-s",
                                     (update_fixtures() / (std::string(key) + ".key")).string(),
                                     "-m",
                                     file.string(),
                                     "-x",
                                     signature.string(),
                                     "-t",
                                     std::string(trusted_comment)};
  // Inserted right after "-S", giving "-S -l -s <key> ...".
  if (legacy) arguments.insert(arguments.begin() + 1, "-l");
  auto pid = core::spawn_quiet(find_program("minisign"), arguments);
  if (!pid) throw std::runtime_error("minisign could not start: " + pid.error().message());
  int status = 0;
  ::waitpid(*pid, &status, 0);
  // A child that was killed or exited with any nonzero code counts as a failed signing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("minisign could not sign");
  return base64_of(read_file(signature));
}

std::string sign_release(const fs::path& file, std::string_view version, std::string_view key) {
  // The trusted comment is the one updater::release_trusted_comment builds for `version`.
  return sign_file(file, key, false, updater::release_trusted_comment(version));
}

updater::ProgramStarter StartRecorder::starter() {
  // The lambda keeps `this`, so the recorder must outlive every starter it handed out.
  return [this](const fs::path& program, std::span<const std::string> arguments) -> std::expected<void, std::string> {
    std::lock_guard lock(mutex_);
    // Once an error is set, each later start fails with it and nothing more is recorded.
    if (error_) return std::unexpected(*error_);
    starts_.push_back({program, {arguments.begin(), arguments.end()}});
    return {};
  };
}

// There is no way to clear the error again.
void StartRecorder::fail_with(std::string error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

std::vector<StartRecorder::Start> StartRecorder::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

updater::UpdaterEnvironment test_environment(std::string endpoint, std::string version, const fs::path& root,
                                             const fs::path& temp, StartRecorder& starts) {
  updater::UpdaterEnvironment environment;
  environment.settings = {.endpoint = std::move(endpoint),
                          .pubkey = public_key_of("test"),
                          .current_version = std::move(version),
                          .loopback_http = true};
  // `root` is captured by value. An empty root means no packaged copy; otherwise the installer is
  // at "<root>/versions/0.3.0/bin/<INSTALLER_NAME>", whatever `version` is.
  environment.packaged_copy = [root]() -> std::optional<updater::PackagedCopy> {
    if (root.empty()) return std::nullopt;
    return updater::PackagedCopy{root, root / "versions/0.3.0/bin" / updater::INSTALLER_NAME};
  };
  // The starter holds the address of `starts`, which must therefore outlive the environment.
  environment.start_program = starts.starter();
  environment.temp_folder = temp;
  environment.process_id = 4242;
  return environment;
}

}  // namespace varlo::core::testing
