#pragma once

#include <algorithm>
#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace varlo::core::updater {

// The platform this build runs on, as releases name it: in the manifest's platform keys, in the package's file name
// and in the package's signed trusted comment.
inline constexpr std::string_view PLATFORM = "linux-x86_64";

namespace detail {
inline constexpr std::string_view TAR_SUFFIX = "-tar";
inline constexpr auto TAR_PLATFORM_KEY = [] {
  std::array<char, PLATFORM.size() + TAR_SUFFIX.size()> key{};
  auto end = std::copy(PLATFORM.begin(), PLATFORM.end(), key.begin());
  std::copy(TAR_SUFFIX.begin(), TAR_SUFFIX.end(), end);
  return key;
}();
}  // namespace detail

// The manifest's platform keys for this build, tried in this order: the platform with the package kind, then alone.
inline constexpr std::array<std::string_view, 2> PLATFORM_KEYS{
    std::string_view(detail::TAR_PLATFORM_KEY.data(), detail::TAR_PLATFORM_KEY.size()), PLATFORM};

// The trusted comment a release signs its package with: "varlo-desktop <version> linux-x86_64". Pure.
std::string release_trusted_comment(std::string_view version);

// Whether a verified trusted comment names exactly `version` on this platform, byte for byte. The error is the
// reason, ready to follow "The update could not be downloaded: ": the package is signed as "<comment>", not as the
// offered version <version>. Both texts are quoted as they are; whoever logs the error escapes it. Pure.
std::expected<void, std::string> check_trusted_comment(std::string_view trusted_comment, std::string_view version);

}  // namespace varlo::core::updater
