/*
 * Tests read_manifest against the running version 0.3.0. The result is an error text, a value
 * holding no update, or the offered Update with its url, signature, notes and date.
 */
#include "core/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace varlo::core::updater {
namespace {

// With neither url nor error set, a case expects no update; "bad date" is the one case matched by
// name.
struct Case {
  const char* name;
  const char* body;
  std::optional<std::string> url;  // the update's url; none for no update
  std::optional<std::string> error;
};

TEST(Manifest, ReadsTheOfferAgainstTheRunningVersion) {
  // Lower, equal and pre-release versions give no update, even without url or signature. Among
  // platform entries, "linux-x86_64-tar" wins over "linux-x86_64", and the not-found message lists
  // both keys in that order.
  const Case cases[] = {
      {"flat", R"({"version":"0.4.0","url":"https://r/p.tar.gz","signature":"c2ln"})", "https://r/p.tar.gz", {}},
      {"same version is no update", R"({"version":"0.3.0","url":"u","signature":"s"})", {}, {}},
      {"older version is no update", R"({"version":"0.2.9"})", {}, {}},
      {"pre-release of the running version is older", R"({"version":"0.3.0-rc.1","url":"u","signature":"s"})", {}, {}},
      {"full key wins",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"short","signature":"s"},)"
       R"("linux-x86_64-tar":{"url":"full","signature":"s"}}})",
       "full",
       {}},
      {"short key alone",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"short","signature":"s"}}})",
       "short",
       {}},
      {"other platforms only",
       R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"w","signature":"s"}}})",
       {},
       "the platform entries `linux-x86_64-tar`, `linux-x86_64` were not found on the response `platforms` object"},
      {"no url", R"({"version":"1.0.0","signature":"s"})", {}, "the `url` field was not set on the updater response"},
      {"no signature",
       R"({"version":"1.0.0","url":"u"})",
       {},
       "the `signature` field was not set on the updater response"},
      {"platform entry without signature",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       {},
       "the `signature` field was not set on the updater response"},
      {"no version", R"({"url":"u","signature":"s"})", {}, "missing field `version`"},
      {"version not semantic",
       R"({"version":"next","url":"u","signature":"s"})",
       {},
       "invalid semantic version `next`: expected MAJOR.MINOR.PATCH"},
      {"bad date", R"({"version":"1.0.0","pub_date":"yesterday","url":"u","signature":"s"})", {}, std::nullopt},
      {"url of the wrong type",
       R"({"version":"1.0.0","url":5,"signature":"s"})",
       {},
       "invalid type: number, expected a string for `url`"},
      {"an array", R"([1,2])", {}, "invalid type: sequence, expected a manifest object"},
  };
  for (const Case& c : cases) {
    auto read = read_manifest(c.body, "0.3.0");
    if (c.error) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), *c.error) << c.name;
    } else if (std::string_view(c.name) == "bad date") {
      ASSERT_FALSE(read) << c.name;
      EXPECT_TRUE(read.error().starts_with("invalid `pub_date`")) << read.error();
    } else {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      // The outer value means the manifest was read, and the inner one means an update is offered.
      EXPECT_EQ(read->has_value(), c.url.has_value()) << c.name;
      if (c.url && *read) {
        EXPECT_EQ((*read)->url, *c.url) << c.name;
      }
    }
  }
}

TEST(Manifest, KeepsTheNotesAndDateOfAnOffer) {
  auto read = read_manifest(
      R"({"version":"0.4.0","notes":"  Faster.\n","pub_date":"2026-01-02T03:04:05Z","url":"u","signature":"s"})",
      "0.3.0");
  ASSERT_TRUE(read && *read);
  // The notes are kept exactly, leading spaces and trailing newline included.
  EXPECT_EQ(**read, (Update{"0.4.0", "  Faster.\n", "2026-01-02T03:04:05Z", "u", "s"}));
}

TEST(Manifest, TextThatIsNotJsonFailsWithTheReadersText) {
  // Empty, markup, truncated and trailing-text bodies only need some error text, whatever the
  // reader says.
  for (const char* body : {"", "<html>", "{\"version\":", "{} trailing"}) {
    auto read = read_manifest(body, "0.3.0");
    ASSERT_FALSE(read) << body;
    EXPECT_FALSE(read.error().empty());
  }
}

}  // namespace
}  // namespace varlo::core::updater
