#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "core/shell/opener.hpp"

namespace varlo::core::shell {

// The opener on a freedesktop desktop: each URL or path goes to `xdg-open`, found on PATH and started through the
// project's spawn helper (no shell, standard streams on /dev/null, no other descriptor inherited). The opener does
// not wait for the desktop's handler: xdg-open may run the browser in the foreground. It is reaped when it exits,
// by a task on `reaper`. Any thread.
class DesktopOpener final : public Opener {
 public:
  explicit DesktopOpener(boost::asio::any_io_executor reaper);

  // A URL with a scheme, without blanks or control characters. Errors: "not a URL: …", or the system's text when
  // xdg-open cannot be started.
  std::expected<void, std::string> open_url(std::string_view url) override;
  // An absolute path to something that exists, handed over as a file:// URL.
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;

 private:
  std::expected<void, std::string> start(std::string url);

  boost::asio::any_io_executor reaper_;
};

// The file:// URL of an absolute path: every byte outside the unreserved characters and "/" percent-encoded.
std::string file_url(const std::filesystem::path& path);

}  // namespace varlo::core::shell
