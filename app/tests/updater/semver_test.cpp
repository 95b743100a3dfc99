/*
 * Checks parse_semver and precedence. Each ordering case is run in both directions with the sign
 * flipped, so the comparison must be antisymmetric. Every rejected text must yield an error that
 * starts with the same prefix.
 */
#include "core/updater/semver.hpp"

#include <gtest/gtest.h>

namespace varlo::core::updater {
namespace {

int order(std::string_view a, std::string_view b) {
  auto x = parse_semver(a);
  auto y = parse_semver(b);
  EXPECT_TRUE(x && y) << a << " " << b;
  auto o = precedence(*x, *y);
  // precedence may return any negative or positive value; only its sign is compared.
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}

TEST(SemVersion, OrdersByPrecedence) {
  // Numeric identifiers compare as numbers (beta.2 before beta.11), a pre-release sorts before its
  // release, and build data is ignored.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"0.3.0", "0.3.0", 0},
      {"0.3.1", "0.3.0", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},
      {"0.3.0-rc.1", "0.3.0", -1},
  };
  for (auto [a, b, expected] : cases) {
    EXPECT_EQ(order(a, b), expected) << a << " vs " << b;
    EXPECT_EQ(order(b, a), -expected) << b << " vs " << a;
  }
}

TEST(SemVersion, RefusesWhatIsNotASemanticVersion) {
  // Covers missing or extra parts, a leading v, leading zeros, empty or trailing identifiers,
  // path-like text and an oversized major number.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+",
                           "1.2.3-a..b", "../../x", "1.2.3-a/b", "99999999999999999999.0.0"}) {
    auto parsed = parse_semver(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with("invalid semantic version")) << parsed.error();
  }
}

}  // namespace
}  // namespace varlo::core::updater
