#pragma once

#include <expected>
#include <string>

#include <QIcon>

#include "varlo_config/app_config.hpp"

namespace varlo::qt {

// The app's icon from the images embedded at :/icon/<size>.png, one for each size of `icons`. Fails with the text
// of what is missing or undecodable. Main thread.
std::expected<QIcon, std::string> load_window_icon(const config::WindowIconSet& icons);

}  // namespace varlo::qt
