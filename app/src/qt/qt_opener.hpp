#pragma once

#include "core/shell/opener.hpp"

namespace varlo::qt {

// Hands URLs and paths to the desktop's default handler (QDesktopServices), never to a shell. The desktop is asked on
// the main thread; a caller on another thread waits for that answer, at most OPEN_TIMEOUT.
class QtOpener final : public core::shell::Opener {
 public:
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
};

}  // namespace varlo::qt
