/*
 * Builds the page's content security policy and splices it into the document as a meta element.
 * complete_policy appends the script-src directive. insert_policy_element finds where the <head>
 * start tag ends, using a small scanner that skips comments and quoted attribute values, and
 * inserts the escaped policy at that point.
 */
#include "core/context/page_policy.hpp"

#include <algorithm>
#include <cctype>

namespace varlo::core {
namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) {
    // Only the text side is lowered, so the second argument must already be lowercase;
    // ranges::equal also fails on unequal lengths.
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  });
}

// Escapes the text of a double-quoted attribute value.
std::string attribute_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Index just past the '>' of the <head> start tag, or npos.
std::size_t end_of_head_start_tag(std::string_view html) {
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    std::string_view rest = html.substr(at);
    // A comment is skipped whole, so a "<head" inside it is not taken; an unclosed comment means
    // no head tag is found at all.
    if (rest.starts_with("<!--")) {
      std::size_t close = html.find("-->", at + 4);
      if (close == std::string_view::npos) return std::string_view::npos;
      at = close + 3;
      continue;
    }
    // The character after "<head" must end the name, so "<header>" is passed over; the size check
    // keeps rest[5] in range.
    if (rest.size() > 5 && equals_ignoring_case(rest.substr(0, 5), "<head") &&
        std::string_view(" \t\n\f\r/>").find(rest[5]) != std::string_view::npos) {
      // Attribute values may hold '>', so quoted runs are stepped over.
      char quote = 0;
      for (std::size_t i = at + 5; i < html.size(); ++i) {
        char c = html[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          return i + 1;
        }
      }
      // A tag that never closes, for example one ending inside an open quote, counts as no head
      // tag.
      return std::string_view::npos;
    }
    ++at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string complete_policy(std::string_view configured, std::span<const std::string> script_hashes) {
  std::string policy(configured);
  policy += "; script-src 'self'";
  for (const auto& hash : script_hashes)
    policy += " " + hash;
  return policy;
}

std::expected<std::string, std::string> insert_policy_element(std::string_view html, std::string_view policy) {
  std::size_t at = end_of_head_start_tag(html);
  if (at == std::string_view::npos) return std::unexpected("the document has no <head> start tag");
  std::string out(html.substr(0, at));
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + attribute_value(policy) + "\">";
  out += html.substr(at);
  return out;
}

}  // namespace varlo::core
