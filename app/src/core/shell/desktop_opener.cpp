#include "core/shell/desktop_opener.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/child_process.hpp"

namespace varlo::core::shell {

namespace {

constexpr std::string_view OPENER_PROGRAM = "xdg-open";

bool is_alpha(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A scheme (a letter, then letters, digits, "+", "-" or "."), a colon, and something after it; no byte that a
// desktop handler could take for a separator or a control character. A URL can therefore never read as an option.
bool is_url(std::string_view text) {
  const auto colon = text.find(':');
  // Rejects text with no colon, a colon first or a colon last; for example "mailto:" fails and
  // "mailto:a" passes this step.
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size()) return false;
  if (!is_alpha(static_cast<unsigned char>(text[0]))) return false;
  const bool scheme_ok = std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_alpha(u) || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
  });
  // Scans the whole text, scheme included, so a space, tab or newline anywhere rejects it.
  const bool rest_ok = std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
  return scheme_ok && rest_ok;
}

std::string system_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace

DesktopOpener::DesktopOpener(boost::asio::any_io_executor reaper) : reaper_(std::move(reaper)) {}

std::expected<void, std::string> DesktopOpener::open_url(std::string_view url) {
  if (!is_url(url)) return std::unexpected("not a URL: " + std::string(url));
  return start(std::string(url));
}

std::expected<void, std::string> DesktopOpener::open_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::unexpected("not an absolute path: " + path.string());
  std::error_code ec;
  // An error while checking counts as absent and gives the same message.
  if (!std::filesystem::exists(path, ec)) return std::unexpected(path.string() + ": no such file or folder");
  return start(file_url(path));
}

std::expected<void, std::string> DesktopOpener::start(std::string url) {
  auto program = find_on_path(OPENER_PROGRAM);
  if (!program) return std::unexpected(std::string(OPENER_PROGRAM) + " was not found on PATH");
  const std::array<std::string, 1> arguments{std::move(url)};
  // The pid goes to a task on reaper_, so the call returns without waiting for the handler and the
  // exited child is still collected.
  auto pid = spawn_quiet(*program, arguments);
  if (!pid) return std::unexpected("could not start " + program->string() + ": " + system_text(pid.error()));
  reap_in_background(reaper_, *pid);
  return {};
}

std::string file_url(const std::filesystem::path& path) {
  static constexpr std::string_view HEX = "0123456789ABCDEF";
  std::string url = "file://";
  for (char c : path.native()) {
    const auto u = static_cast<unsigned char>(c);
    if (is_alpha(u) || (u >= '0' && u <= '9') || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += c;
    } else {
      url += '%';
      url += HEX[u >> 4];
      url += HEX[u & 0xf];
    }
  }
  return url;
}

}  // namespace varlo::core::shell
