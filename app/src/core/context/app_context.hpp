#pragma once

#include <string>
#include <string_view>

#include "core/context/asset_table.hpp"
#include "varlo_config/app_config.hpp"
#include "varlo_config/permission_table.hpp"

namespace varlo::core {

// Everything the window shell starts from: the built-in configuration, the package information, the default
// window icon, the per-window permission table and the embedded page. Built once at start-up; nothing changes it
// afterwards, so it may be read from any thread.
struct AppContext {
  config::AppConfig config;
  config::PackageInfo package;
  config::WindowIconSet default_window_icon;
  config::PermissionTable permissions;
  AssetTable assets;
};

// Assembles the context around the page the executable carries (normally embedded_assets()). All of it is
// constant data, so this neither allocates nor fails.
AppContext build_app_context(AssetTable assets);

// The window with this label, or nullptr.
const config::WindowConfig* find_window(const AppContext& context, std::string_view label);

// The address a window's web view loads: the app's own origin followed by the window's route.
std::string page_url(const AppContext& context, const config::WindowConfig& window);

}  // namespace varlo::core
