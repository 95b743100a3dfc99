#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The built-in configuration: the app reads no configuration file, everything the window shell starts from is
// constant data of the executable. Every record here points into static storage and is cheap to copy.
namespace varlo::config {

// Labels of the two windows; every part of the app finds a window by its label.
inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view MENUBAR_WINDOW = "menubar";

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Theme { light, dark };
enum class TitleBarStyle { visible, overlay };
enum class ScrollBarStyle { platform_default };

struct Identity {
  std::string_view product_name;
  std::string_view main_binary_name;  // the executable's file name
  std::string_view version;
  std::string_view identifier;  // reverse-domain name of the app's own folders
};

// One window as created at start-up. Sizes and positions are logical pixels; an empty optional means the setting is
// absent and the shell's own behaviour applies. Settings that are absent from both windows (user agent, window
// class name, tabbing group, extra browser arguments, window effects, parent window, proxy, data folder and store,
// keeping inside the monitor, developer tools switch, background throttling, mobile activity and scene names) are
// not represented at all.
struct WindowConfig {
  std::string_view label;
  std::string_view route;  // path of the embedded page the window loads
  std::string_view title;
  Size size;
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  std::optional<Position> position;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  Theme theme = Theme::dark;
  Rgba background_color;
  // Title-bar settings for platforms whose windows carry traffic-light buttons.
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool create = true;  // created at start-up
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;      // focused when created
  bool focusable = true;  // can take focus at all
  bool shadow = true;
  bool drag_drop = true;  // files may be dropped on the web view
  bool link_preview = true;
  bool general_autofill = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool without_redirection_bitmap = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool input_accessory_view_disabled = false;
  bool limit_navigation_to_app_bound_domains = false;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::platform_default;
};

struct SecurityConfig {
  // The policy of the served pages; the embedding step completes it with the page's script hashes.
  std::string_view content_security_policy;
  // The app's own origin: the web views load the embedded page from here, and only calls from a page of this
  // origin reach the app's own commands.
  std::string_view page_origin;
  std::string_view page_scheme;
  // The origin the page's calls to the native side are attributed to; it closes the policy's connect-src.
  std::string_view bridge_origin;
};

struct DevServer {
  std::string_view scheme;
  std::string_view host;
  std::uint16_t port = 0;
  std::string_view path;
};

struct BuildConfig {
  DevServer dev_server;
  std::string_view frontend_dist;  // built page folder, relative to the app's source folder
};

struct BundleConfig {
  std::span<const std::string_view> icons;
  std::span<const std::string_view> external_programs;  // shipped beside the executable
};

struct UpdaterSettings {
  std::span<const std::string_view> endpoints;  // https URLs of the update manifest
  // Standard base64 of a minisign public-key file (untrusted comment line, then the key line).
  std::string_view pubkey;
};

struct PluginSettings {
  UpdaterSettings updater;
};

struct AppConfig {
  Identity identity;
  std::span<const WindowConfig> windows;  // "main" first, then "menubar"
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  PluginSettings plugins;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
  std::string_view name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// The app's own icon, from which windows without an icon of their own take theirs: one artwork at these sizes
// (square, in pixels), embedded as PNG images.
struct WindowIconSet {
  std::span<const std::uint32_t> sizes;
};

// The built-in values. Static data: safe from any thread, valid for the life of the process.
const AppConfig& app_config();
const PackageInfo& package_info();
const WindowIconSet& default_window_icon();

}  // namespace varlo::config
