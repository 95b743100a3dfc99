/*
 * Builds the trusted comment a release signs, "<package name> <version> <PLATFORM>", and compares
 * a verified comment with it, failing with a reason that quotes both texts.
 */
#include "core/updater/release_signature.hpp"

#include "varlo_config/app_config.hpp"

namespace varlo::core::updater {

std::string release_trusted_comment(std::string_view version) {
  std::string comment(config::package_info().package_name);
  comment.append(" ").append(version).append(" ").append(PLATFORM);
  return comment;
}

std::expected<void, std::string> check_trusted_comment(std::string_view trusted_comment, std::string_view version) {
  // The comparison is exact, so "1.2.0" offered against a comment naming "1.2.0+build" fails.
  if (trusted_comment == release_trusted_comment(version)) return {};
  std::string reason = "the package is signed as \"";
  reason.append(trusted_comment).append("\", not as the offered version ").append(version);
  return std::unexpected(std::move(reason));
}

}  // namespace varlo::core::updater
