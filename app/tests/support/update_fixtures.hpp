#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/updater/updater.hpp"

// The self-update's test material: the committed test key pairs (made with the minisign tool, test keys only),
// signing at test time with the same tool, and an updater environment that starts nothing but records what it
// would start.
namespace varlo::core::testing {

// tests/fixtures/update: test.pub/test.key, other.pub/other.key, payload.txt and its signatures.
std::filesystem::path update_fixtures();
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string base64_of(std::string_view bytes);
// The base64 of a public-key file, as the configuration carries the key.
std::string public_key_of(std::string_view name);  // "test" or "other"
// Signs `file` with the named committed secret key through the minisign tool (the prehashed form, or the legacy
// one) under `trusted_comment`, and answers the base64 of the signature file, as a manifest carries it.
std::string sign_file(const std::filesystem::path& file, std::string_view key = "test", bool legacy = false,
                      std::string_view trusted_comment = "varlo test package");
// Signs `file` as the release of `version` on this platform, as the release script does.
std::string sign_release(const std::filesystem::path& file, std::string_view version, std::string_view key = "test");

// What the updater asked to start, in order.
class StartRecorder {
 public:
  struct Start {
    std::filesystem::path program;
    std::vector<std::string> arguments;
  };
  updater::ProgramStarter starter();
  void fail_with(std::string error);
  std::vector<Start> starts() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> error_;
  std::vector<Start> starts_;
};

// An environment with the test key, `version` as the running one, the manifest at `endpoint` (loopback http
// allowed), the copy installed under `root` (none when empty), temporary files under `temp` and `starts` recording
// the installer's start.
updater::UpdaterEnvironment test_environment(std::string endpoint, std::string version,
                                             const std::filesystem::path& root, const std::filesystem::path& temp,
                                             StartRecorder& starts);

}  // namespace varlo::core::testing
