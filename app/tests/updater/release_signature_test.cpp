/*
 * Checks the trusted comment a release is signed with and the rule that matches it against the
 * offered version. The comment is the program name, the version and the platform, joined by single
 * blanks, with pre-release and build parts kept as written. The cases require an exact match: any
 * change of case, whitespace, program, platform or build data fails, as do trailing bytes and a
 * plain minisign comment. This holds even where semantic precedence would call the two versions
 * equal. A refusal quotes the signed comment and the offered version.
 */
#include "core/updater/release_signature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace varlo::core::updater {
namespace {

TEST(ReleaseSignature, TheCommentNamesTheProgramTheVersionAndThePlatform) {
  EXPECT_EQ(release_trusted_comment("1.2.3"), "varlo-desktop 1.2.3 linux-x86_64");
  // Pre-release and build parts pass into the comment unchanged.
  EXPECT_EQ(release_trusted_comment("1.2.3-rc.1+build.5"), "varlo-desktop 1.2.3-rc.1+build.5 linux-x86_64");
}

TEST(ReleaseSignature, ThePlatformKeysNameThisPlatform) {
  // The first key is the tar-package key that the flow tests' manifests file the package under;
  // the second is the platform itself.
  EXPECT_EQ(PLATFORM_KEYS[0], "linux-x86_64-tar");
  EXPECT_EQ(PLATFORM_KEYS[1], PLATFORM);
}

TEST(ReleaseSignature, OnlyTheExactCommentOfTheOfferedVersionMatches) {
  struct Case {
    const char* name;
    std::string_view comment;
    std::string_view version;
    bool matches;
  };
  using namespace std::string_view_literals;
  // The NUL case needs the sv literal: a string_view built from a plain literal stops at the first
  // NUL and would drop it.
  const Case cases[] = {
      {"the offered version", "varlo-desktop 1.2.3 linux-x86_64", "1.2.3", true},
      {"a pre-release with build data", "varlo-desktop 2.0.0-beta.1+7 linux-x86_64", "2.0.0-beta.1+7", true},
      {"an older version", "varlo-desktop 0.3.0 linux-x86_64", "9.9.9", false},
      {"another platform", "varlo-desktop 1.2.3 linux-aarch64", "1.2.3", false},
      {"the same precedence, other build data", "varlo-desktop 1.2.3+a linux-x86_64", "1.2.3+b", false},
      {"build data left out", "varlo-desktop 1.2.3 linux-x86_64", "1.2.3+b", false},
      {"another program", "varlo 1.2.3 linux-x86_64", "1.2.3", false},
      {"a version that only starts the same", "varlo-desktop 1.2.30 linux-x86_64", "1.2.3", false},
      {"a trailing blank", "varlo-desktop 1.2.3 linux-x86_64 ", "1.2.3", false},
      {"a leading blank", " varlo-desktop 1.2.3 linux-x86_64", "1.2.3", false},
      {"two blanks between", "varlo-desktop  1.2.3 linux-x86_64", "1.2.3", false},
      {"a tab for a blank", "varlo-desktop\t1.2.3 linux-x86_64", "1.2.3", false},
      {"other case", "Varlo-Desktop 1.2.3 linux-x86_64", "1.2.3", false},
      {"a NUL after the comment", "varlo-desktop 1.2.3 linux-x86_64\0"sv, "1.2.3", false},
      {"an extra field", "varlo-desktop 1.2.3 linux-x86_64 tar", "1.2.3", false},
      {"the comment of a plain minisign run", "timestamp:1700000000\tfile:varlo.tar.gz", "1.2.3", false},
      {"empty", "", "1.2.3", false},
  };
  for (const Case& c : cases) {
    auto checked = check_trusted_comment(c.comment, c.version);
    EXPECT_EQ(checked.has_value(), c.matches) << c.name;
    // The error text is read only when a mismatch was correctly reported; if the check wrongly
    // succeeded, the has_value expectation already fails and there is no error to read.
    if (!c.matches && !checked)
      EXPECT_EQ(checked.error(), "the package is signed as \"" + std::string(c.comment) +
                                     "\", not as the offered version " + std::string(c.version))
          << c.name;
  }
}

}  // namespace
}  // namespace varlo::core::updater
