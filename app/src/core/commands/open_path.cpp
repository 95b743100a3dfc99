#include "core/commands/open_path.hpp"

#include <cstdint>
#include <system_error>
#include <utility>

#include "varlo_rpc/json/writer.hpp"

namespace varlo::core::commands {

using varlo_rpc::TunnelError;

namespace {

// The UTF-8 sequence at the start of `s`: its length and whether it is valid. An invalid one is its maximal
// subpart (the lead byte and the continuation bytes that still fit), which becomes one replacement character, as
// the Unicode standard recommends.
std::pair<std::size_t, bool> next_sequence(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    bool fits = i < s.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
    if (!fits) return {i, false};
  }
  return {length, true};
}

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string lossy_utf8(std::string_view text) {
  if (varlo_rpc::json::is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    auto [length, valid] = next_sequence(text);
    if (valid)
      out.append(text.substr(0, length));
    else
      out += "\xEF\xBF\xBD";
    text.remove_prefix(length);
  }
  return out;
}

std::string file_url(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  if (absolute.empty()) absolute = path;
  constexpr char HEX[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (char c : lossy_utf8(absolute.native())) {
    if (unreserved(c)) {
      url += c;
    } else {
      auto byte = static_cast<std::uint8_t>(c);
      url += '%';
      url += HEX[byte >> 4];
      url += HEX[byte & 0xF];
    }
  }
  return url;
}

std::expected<void, TunnelError> open_path(shell::Opener& opener, const std::filesystem::path& path) {
  // The desktop's opener reports success for a path that is not there and only the file manager complains later,
  // so the system's own answer for the path is the failure the page gets.
  std::error_code error;
  static_cast<void>(std::filesystem::status(path, error));
  if (error)
    return std::unexpected(
        TunnelError::internal(error.message() + " (os error " + std::to_string(error.value()) + ")"));
  if (auto opened = opener.open_url(file_url(path)); !opened)
    return std::unexpected(TunnelError::internal(opened.error()));
  return {};
}

}  // namespace varlo::core::commands
