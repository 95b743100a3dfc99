/*
 * Checks which addresses opens_externally hands to the desktop: web, mail and telephone schemes,
 * with the scheme matched regardless of case. The app's own scheme, local files, scripts, data,
 * blank pages and text with no known scheme stay inside.
 */
#include "core/bridge/links.hpp"

#include <gtest/gtest.h>

namespace varlo::core::bridge {
namespace {

TEST(Links, WebMailAndTelephoneLinksOpenOnTheDesktop) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://a.example.com/", true},
      {"http://localhost:3000/x", true},
      {"HTTPS://A.EXAMPLE.COM/", true},
      {"mailto:team@example.com", true},
      {"tel:+4912345", true},
      {"varlo://localhost/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"about:blank", false},
      {"httpx://a.example.com", false},
      {"no scheme at all", false},
      {"", false},
  };
  for (auto [url, external] : cases)
    EXPECT_EQ(opens_externally(url), external) << url;
}

}  // namespace
}  // namespace varlo::core::bridge
