#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::core::updater {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build metadata after "+".
struct SemVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
  std::string build;                     // ignored by precedence
};

// Parses the text strictly (no leading "v", no leading zeros in numbers). The error names what is wrong.
std::expected<SemVersion, std::string> parse_semver(std::string_view text);

// Semantic-version precedence: numbers first, then a pre-release ranks below its release, identifiers compared
// numerically when both are numbers, else as ASCII text, a numeric one below a text one, and a shorter list below a
// longer one it begins. Build metadata does not count.
std::strong_ordering precedence(const SemVersion& a, const SemVersion& b);

}  // namespace varlo::core::updater
