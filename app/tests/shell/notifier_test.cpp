/*
 * Checks that "<", ">" and "&" in notification text become entities. An existing entity is escaped
 * again, quotes are left as they are, and empty text stays empty.
 */
#include "core/shell/notifier.hpp"

#include <gtest/gtest.h>

namespace varlo::core::shell {
namespace {

TEST(NotificationMarkup, EscapesWhatTheServiceReadsAsMarkup) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"api.example.com stopped working", "api.example.com stopped working"},
      {"<b>bold</b> & more", "&lt;b&gt;bold&lt;/b&gt; &amp; more"},
      {"&amp;", "&amp;amp;"},
      {"<a href=\"https://x\">x</a>", "&lt;a href=\"https://x\"&gt;x&lt;/a&gt;"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_notification_markup(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace varlo::core::shell
