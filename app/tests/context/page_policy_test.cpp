/*
 * Checks the two steps that put a content security policy into a page. complete_policy appends
 * script-src 'self' and the script hashes to the configured policy. insert_policy_element places
 * the policy as a meta element right after the document's head start tag, escaping its value, or
 * refuses with an error when no such tag exists.
 */
#include "core/context/page_policy.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varlo::core {
namespace {

constexpr std::string_view META = R"(<meta http-equiv="Content-Security-Policy" content="P">)";

TEST(PagePolicyTest, CompletesThePolicyWithTheScripts) {
  // Even with no scripts the directive is added, so the page may load only its own scripts.
  EXPECT_EQ(complete_policy("default-src 'self'", {}), "default-src 'self'; script-src 'self'");
  const std::vector<std::string> hashes{"'sha256-a='", "'sha256-b='"};
  EXPECT_EQ(complete_policy("default-src 'self'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-a=' 'sha256-b='");
}

TEST(PagePolicyTest, PlacesTheElementRightAfterTheHeadStartTag) {
  struct Case {
    std::string_view html;
    std::string expected;
  };
  const std::string meta(META);
  // The tag is found in any letter case and with any whitespace or attributes. A '>' inside a
  // quoted attribute does not end it, and neither a <head> inside a comment nor a <header> tag
  // counts.
  const Case cases[] = {
      {"<!doctype html><html><head><title>x</title></head></html>",
       "<!doctype html><html><head>" + meta + "<title>x</title></head></html>"},
      {"<html>\n  <head>\n    <meta charset=\"UTF-8\" />\n  </head>",
       "<html>\n  <head>" + meta + "\n    <meta charset=\"UTF-8\" />\n  </head>"},
      {"<HTML><HEAD lang=en><TITLE>x</TITLE>", "<HTML><HEAD lang=en>" + meta + "<TITLE>x</TITLE>"},
      {"<head\tdata-a='x>y' data-b=\"p>q\"><title>", "<head\tdata-a='x>y' data-b=\"p>q\">" + meta + "<title>"},
      {"<!-- <head> --><html><head><title>", "<!-- <head> --><html><head>" + meta + "<title>"},
      {"<html><header></header><head></head>", "<html><header></header><head>" + meta + "</head>"},
  };
  for (const auto& c : cases) {
    auto result = insert_policy_element(c.html, "P");
    ASSERT_TRUE(result) << c.html;
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(PagePolicyTest, RefusesADocumentWithoutHead) {
  // A document with no head tag, one only inside a comment, an unclosed quoted attribute, or a tag
  // cut off at the end is refused with the same message.
  for (std::string_view html : {"<html><body></body></html>", "<html><header></header>", "<!-- <head> -->",
                                "<head data-x=\"unclosed>", "<head"}) {
    auto result = insert_policy_element(html, "P");
    ASSERT_FALSE(result) << html;
    EXPECT_EQ(result.error(), "the document has no <head> start tag");
  }
}

TEST(PagePolicyTest, EscapesTheAttributeValue) {
  // Quote, ampersand and angle brackets become entities so the value cannot end the attribute or
  // the element.
  auto result = insert_policy_element("<head>", "a \"b\" & <c>");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, R"(<head><meta http-equiv="Content-Security-Policy" content="a &quot;b&quot; &amp; &lt;c&gt;">)");
}

}  // namespace
}  // namespace varlo::core
