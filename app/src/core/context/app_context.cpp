/*
 * Builds the start-up context from the configuration's constant tables and answers two lookups
 * over it: a window by its label, and the URL that window's web view loads.
 */
#include "core/context/app_context.hpp"

#include <algorithm>

namespace varlo::core {

AppContext build_app_context(AssetTable assets) {
  return AppContext{
      .config = config::app_config(),
      .package = config::package_info(),
      .default_window_icon = config::default_window_icon(),
      .permissions = config::permission_table(),
      .assets = assets,
  };
}

const config::WindowConfig* find_window(const AppContext& context, std::string_view label) {
  auto it = std::ranges::find(context.config.windows, label, &config::WindowConfig::label);
  return it != context.config.windows.end() ? &*it : nullptr;
}

std::string page_url(const AppContext& context, const config::WindowConfig& window) {
  // Plain concatenation with no separator added, so an origin "x" and a route "/logs" give
  // "x/logs".
  return std::string(context.config.security.page_origin) + std::string(window.route);
}

}  // namespace varlo::core
