#include "core/commands/open_path.hpp"

#include <cstdint>
#include <system_error>

#include "varlo_rpc/json/writer.hpp"

namespace varlo::core::commands {

using varlo_rpc::TunnelError;

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it does not start with one.
std::size_t valid_sequence(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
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
    std::size_t length = valid_sequence(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      length = 1;
    } else {
      out.append(text.substr(0, length));
    }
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
