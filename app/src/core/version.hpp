#pragma once

#include <string_view>

namespace varlo::core {

// The version the desktop app reports about itself.
std::string_view app_version();

}  // namespace varlo::core
