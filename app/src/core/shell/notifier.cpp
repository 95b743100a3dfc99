/*
 * Escapes the three markup characters for notification bodies and copies every other byte
 * unchanged, so the output is at least as long as the input.
 */
#include "core/shell/notifier.hpp"

namespace varlo::core::shell {

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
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

}  // namespace varlo::core::shell
