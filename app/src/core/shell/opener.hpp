#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varlo::core::shell {

// Hands URLs and paths to the system's default handler, never through a shell. Implemented by the GUI layer.
//
// Called on the thread that delivers the page's invocations, which waits for the answer. The error is the
// operating system's text for the failure.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
  // A folder opens in the file manager, a file in the application registered for its type.
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
};

}  // namespace varlo::core::shell
