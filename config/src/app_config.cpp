/*
 * Builds the app's whole configuration (windows, page security policy, build and bundle settings,
 * updater, package facts and window icon sizes) as compile-time constants in an unnamed namespace.
 * The three accessors at the end only return references to these constants, so the values exist
 * for the life of the process and need no set-up or call order. The project version comes from the
 * build's macro, feeds both the identity text and the parsed package version, and is checked while
 * compiling.
 */
#include "varlo_config/app_config.hpp"

#include <array>

namespace varlo::config {
namespace {

// The build's project version (the top CMakeLists.txt), which the release's package and signature name too.
constexpr std::string_view VERSION = VARLO_PROJECT_VERSION;
// Defined once so that the policy text and the security settings' bridge origin cannot drift
// apart; the static_assert below ties the two.
constexpr std::string_view BRIDGE_ORIGIN = "http://varlo.invalid";
constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "connect-src 'self' ipc: http://varlo.invalid";
// Editing the policy so that it no longer ends with this origin stops the build instead of
// shipping a page that cannot reach the bridge.
static_assert(CONTENT_SECURITY_POLICY.ends_with(BRIDGE_ORIGIN), "the policy closes with the bridge's origin");

// Parses "major.minor.patch" of plain digits; anything else is a build error where it is used in a constant.
constexpr SemVer parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::size_t part = 0;
  bool digits = false;
  for (char c : text) {
    if (c == '.') {
      // The increment is tested before the next digit indexes parts, so a fourth component is
      // refused before it could write past the array.
      if (!digits || ++part == parts.size()) throw "malformed version";
      digits = false;
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
      digits = true;
    } else {
      throw "malformed version";
    }
  }
  if (!digits || part != parts.size() - 1) throw "malformed version";
  return {parts[0], parts[1], parts[2]};
}

// Its label is the same constant that the permission table's grants match, so the window and its
// granted commands stay paired.
constexpr WindowConfig MAIN{
    .label = MAIN_WINDOW,
    .route = "/",
    .title = "Varlo",
    .size = {960, 680},
    .min_size = Size{720, 520},
    .max_size = std::nullopt,
    .position = std::nullopt,
    .center = false,
    .resizable = true,
    .visible = true,
    .decorations = true,
    .always_on_top = false,
    .skip_taskbar = false,
    .theme = Theme::dark,
    .background_color = {28, 28, 30, 255},
    .title_bar_style = TitleBarStyle::overlay,
    .traffic_light_position = Position{18, 28},
    .hidden_title = true,
};

// Starts hidden, undecorated, fixed-size, above other windows and off the taskbar; its page
// resizes it through the one size command the permission table grants only to it.
constexpr WindowConfig MENUBAR{
    .label = MENUBAR_WINDOW,
    .route = "/menubar",
    .title = "Varlo",
    .size = {420, 320},
    .min_size = std::nullopt,
    .max_size = std::nullopt,
    .position = std::nullopt,
    .center = false,
    .resizable = false,
    .visible = false,
    .decorations = false,
    .always_on_top = true,
    .skip_taskbar = true,
    .theme = Theme::dark,
    .background_color = {36, 36, 39, 255},
    .title_bar_style = TitleBarStyle::visible,
    .traffic_light_position = std::nullopt,
    .hidden_title = false,
};

// Main comes first; the tests read windows[0] as main and windows[1] as menubar.
constexpr std::array WINDOWS{MAIN, MENUBAR};

constexpr std::array<std::string_view, 5> ICONS{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};
constexpr std::array<std::string_view, 1> EXTERNAL_PROGRAMS{"binaries/varlo"};

constexpr std::array<std::string_view, 1> UPDATE_ENDPOINTS{"https://releases.varlohq.io/varlo/latest.json"};
// The public half of the release signing key; the secret half never enters the repository.
constexpr std::string_view UPDATE_PUBKEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUE4MzhGQjU1RkUyQkRCClJXVGJLLzVWK3ppb0JjckUycStYSklJdnlMbVNU"
    "dlJMTWlJUDc1NWl3SlVvQVplaUFUYnhuOWYzCg==";

constexpr std::array<std::uint32_t, 6> ICON_SIZES{16, 24, 32, 48, 64, 256};

// Settings not named here keep their struct defaults. Designated initializers must follow the
// members' declaration order, or the build fails.
constexpr AppConfig CONFIG{
    .identity =
        {
            .product_name = "Varlo",
            .main_binary_name = "Varlo Desktop",
            .version = VERSION,
            .identifier = "io.varlohq.varlo",
        },
    .windows = WINDOWS,
    .security =
        {
            .content_security_policy = CONTENT_SECURITY_POLICY,
            .page_origin = "varlo://localhost",
            .page_scheme = "varlo",
            .bridge_origin = BRIDGE_ORIGIN,
        },
    .build =
        {
            .dev_server = {.scheme = "http", .host = "127.0.0.1", .port = 1420, .path = "/"},
            .frontend_dist = "../dist",
        },
    .bundle = {.icons = ICONS, .external_programs = EXTERNAL_PROGRAMS},
    .plugins = {.updater = {.endpoints = UPDATE_ENDPOINTS, .pubkey = UPDATE_PUBKEY}},
};

// Because PACKAGE is constexpr, parse_version runs at compile time, so a malformed project version
// fails the build rather than the program.
constexpr PackageInfo PACKAGE{
    .name = CONFIG.identity.product_name,
    .version = parse_version(VERSION),
    .authors = "",
    .description = "Varlo's desktop app, a client of the varlo daemon",
    .package_name = "varlo-desktop",
};

constexpr WindowIconSet WINDOW_ICON{.sizes = ICON_SIZES};

}  // namespace

// Each accessor returns a namespace-scope constant, so it can be called from any thread at any
// time.
const AppConfig& app_config() {
  return CONFIG;
}
const PackageInfo& package_info() {
  return PACKAGE;
}
const WindowIconSet& default_window_icon() {
  return WINDOW_ICON;
}

}  // namespace varlo::config
