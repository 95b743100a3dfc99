#include "varlo_config/permission_table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "varlo_config/app_config.hpp"

namespace varlo::config {
namespace {

constexpr CommandGrant BOTH_WINDOWS[] = {{MAIN_WINDOW}, {MENUBAR_WINDOW}};
constexpr CommandGrant MAIN_ONLY[] = {{MAIN_WINDOW}};
constexpr CommandGrant MENUBAR_ONLY[] = {{MENUBAR_WINDOW}};

// The window shell's default commands (facts about the app, windows, web views, menus, tray and paths, page
// events), copying text, writing log records and opening web, mail and telephone addresses.
constexpr std::string_view BOTH_KEYS[] = {
    // application
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    // page events
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // images
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menus
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // paths
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resource handles
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // web views
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // windows: facts only, plus the double click on a drag area
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
    // clipboard, logging, opener
    "plugin:clipboard-manager|write_text",
    "plugin:log|log",
    "plugin:opener|open_url",
};

// Start at login, the open and save dialogs, writing the chosen file, dragging the window by its header.
constexpr std::string_view MAIN_KEYS[] = {
    "plugin:autostart|disable", "plugin:autostart|enable", "plugin:autostart|is_enabled",
    "plugin:dialog|open",       "plugin:dialog|save",      "plugin:fs|open",
    "plugin:fs|write",          "plugin:fs|write_file",    "plugin:window|start_dragging",
};

// The popover sizes itself to its content.
constexpr std::string_view MENUBAR_KEYS[] = {"plugin:window|set_size"};

constexpr std::size_t KEY_COUNT = std::size(BOTH_KEYS) + std::size(MAIN_KEYS) + std::size(MENUBAR_KEYS);

constexpr std::array<CommandEntry, KEY_COUNT> ALLOWED = [] {
  std::array<CommandEntry, KEY_COUNT> entries{};
  std::size_t next = 0;
  for (auto key : BOTH_KEYS)
    entries[next++] = {key, BOTH_WINDOWS};
  for (auto key : MAIN_KEYS)
    entries[next++] = {key, MAIN_ONLY};
  for (auto key : MENUBAR_KEYS)
    entries[next++] = {key, MENUBAR_ONLY};
  std::ranges::sort(entries, {}, &CommandEntry::key);
  return entries;
}();
static_assert(std::ranges::adjacent_find(ALLOWED, {}, &CommandEntry::key) == ALLOWED.end(),
              "a command key is listed at most once");

// Web, mail and telephone addresses. Each window's grant of the opener's default addresses brings its own copy of
// the four patterns; the scope belongs to the facility, so both copies stand in it.
constexpr UrlScope OPENER_ALLOW[] = {
    {"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}, {"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"},
};

constexpr GlobalScope GLOBAL_SCOPES[] = {{"opener", {.allow = OPENER_ALLOW, .deny = {}}}};

constexpr PermissionTable TABLE{
    .allowed_commands = ALLOWED,
    .denied_commands = {},
    .global_scopes = GLOBAL_SCOPES,
    .has_own_manifest = false,
};

}  // namespace

const PermissionTable& permission_table() {
  return TABLE;
}

}  // namespace varlo::config
