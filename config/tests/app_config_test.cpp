/*
 * Pins every configuration value the app ships with by comparing it against literal expectations,
 * so any edit to a setting must be made here too. The window check is table-driven: each row names
 * a setting, reads it from a window config through a lambda and renders it as text, and the test
 * compares that text with the row's expected value for each of the two windows. The updater key
 * test uses libsodium to decode the base64 key and to check that it has the shape of a minisign
 * public key with a valid Ed25519 point.
 */
#include "varlo_config/app_config.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

namespace varlo::config {
namespace {

// Every reader renders its value as text, so one row type can hold settings of any type and a
// failure prints both values readably.
std::string yes_no(bool value) {
  return value ? "yes" : "no";
}

// An absent optional prints as "none", which the rows use for settings left unset.
std::string text(std::optional<Size> size) {
  return size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "none";
}

std::string text(std::optional<Position> position) {
  return position ? std::to_string(position->x) + "," + std::to_string(position->y) : "none";
}

std::string text(Rgba color) {
  return std::to_string(color.red) + "," + std::to_string(color.green) + "," + std::to_string(color.blue) + "," +
         std::to_string(color.alpha);
}

// One setting: its name for the failure message, the reader, and the expected text for the main
// and for the menubar window.
struct WindowRow {
  const char* setting;
  std::function<std::string(const WindowConfig&)> read;
  const char* main;
  const char* menubar;
};

// Every setting of the two windows, as the window shell is to create them.
const std::vector<WindowRow>& window_rows() {
  // A function-local static, so the table and its lambdas are built once, on first use.
  static const std::vector<WindowRow> rows{
      {"label", [](auto& w) { return std::string(w.label); }, "main", "menubar"},
      {"route", [](auto& w) { return std::string(w.route); }, "/", "/menubar"},
      {"title", [](auto& w) { return std::string(w.title); }, "Varlo", "Varlo"},
      {"size", [](auto& w) { return text(std::optional(w.size)); }, "960x680", "420x320"},
      {"min_size", [](auto& w) { return text(w.min_size); }, "720x520", "none"},
      {"max_size", [](auto& w) { return text(w.max_size); }, "none", "none"},
      {"position", [](auto& w) { return text(w.position); }, "none", "none"},
      {"center", [](auto& w) { return yes_no(w.center); }, "no", "no"},
      {"resizable", [](auto& w) { return yes_no(w.resizable); }, "yes", "no"},
      {"visible", [](auto& w) { return yes_no(w.visible); }, "yes", "no"},
      {"decorations", [](auto& w) { return yes_no(w.decorations); }, "yes", "no"},
      {"always_on_top", [](auto& w) { return yes_no(w.always_on_top); }, "no", "yes"},
      {"skip_taskbar", [](auto& w) { return yes_no(w.skip_taskbar); }, "no", "yes"},
      {"theme", [](auto& w) { return std::string(w.theme == Theme::dark ? "dark" : "light"); }, "dark", "dark"},
      {"background_color", [](auto& w) { return text(w.background_color); }, "28,28,30,255", "36,36,39,255"},
      {"title_bar_style",
       [](auto& w) { return std::string(w.title_bar_style == TitleBarStyle::overlay ? "overlay" : "visible"); },
       "overlay", "visible"},
      {"traffic_light_position", [](auto& w) { return text(w.traffic_light_position); }, "18,28", "none"},
      {"hidden_title", [](auto& w) { return yes_no(w.hidden_title); }, "yes", "no"},
      {"create", [](auto& w) { return yes_no(w.create); }, "yes", "yes"},
      {"maximizable", [](auto& w) { return yes_no(w.maximizable); }, "yes", "yes"},
      {"minimizable", [](auto& w) { return yes_no(w.minimizable); }, "yes", "yes"},
      {"closable", [](auto& w) { return yes_no(w.closable); }, "yes", "yes"},
      {"focus", [](auto& w) { return yes_no(w.focus); }, "yes", "yes"},
      {"focusable", [](auto& w) { return yes_no(w.focusable); }, "yes", "yes"},
      {"shadow", [](auto& w) { return yes_no(w.shadow); }, "yes", "yes"},
      {"drag_drop", [](auto& w) { return yes_no(w.drag_drop); }, "yes", "yes"},
      {"link_preview", [](auto& w) { return yes_no(w.link_preview); }, "yes", "yes"},
      {"general_autofill", [](auto& w) { return yes_no(w.general_autofill); }, "yes", "yes"},
      {"fullscreen", [](auto& w) { return yes_no(w.fullscreen); }, "no", "no"},
      {"maximized", [](auto& w) { return yes_no(w.maximized); }, "no", "no"},
      {"transparent", [](auto& w) { return yes_no(w.transparent); }, "no", "no"},
      {"always_on_bottom", [](auto& w) { return yes_no(w.always_on_bottom); }, "no", "no"},
      {"visible_on_all_workspaces", [](auto& w) { return yes_no(w.visible_on_all_workspaces); }, "no", "no"},
      {"content_protected", [](auto& w) { return yes_no(w.content_protected); }, "no", "no"},
      {"without_redirection_bitmap", [](auto& w) { return yes_no(w.without_redirection_bitmap); }, "no", "no"},
      {"accept_first_mouse", [](auto& w) { return yes_no(w.accept_first_mouse); }, "no", "no"},
      {"incognito", [](auto& w) { return yes_no(w.incognito); }, "no", "no"},
      {"zoom_hotkeys", [](auto& w) { return yes_no(w.zoom_hotkeys); }, "no", "no"},
      {"browser_extensions", [](auto& w) { return yes_no(w.browser_extensions); }, "no", "no"},
      {"use_https_scheme", [](auto& w) { return yes_no(w.use_https_scheme); }, "no", "no"},
      {"javascript_disabled", [](auto& w) { return yes_no(w.javascript_disabled); }, "no", "no"},
      {"input_accessory_view_disabled", [](auto& w) { return yes_no(w.input_accessory_view_disabled); }, "no", "no"},
      {"limit_navigation_to_app_bound_domains", [](auto& w) { return yes_no(w.limit_navigation_to_app_bound_domains); },
       "no", "no"},
      {"scroll_bar_style",
       [](auto& w) {
         // Any style other than the platform default reads as "other", so a row can only confirm
         // the default.
         return std::string(w.scroll_bar_style == ScrollBarStyle::platform_default ? "default" : "other");
       },
       "default", "default"},
  };
  return rows;
}

TEST(AppConfigTest, DeclaresMainThenMenubar) {
  const auto& windows = app_config().windows;
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].label, MAIN_WINDOW);
  EXPECT_EQ(windows[1].label, MENUBAR_WINDOW);
}

// EXPECT rather than ASSERT inside the loop, so one run reports every mismatching setting, each
// message naming the window and the setting.
TEST(AppConfigTest, WindowSettings) {
  const auto& windows = app_config().windows;
  ASSERT_EQ(windows.size(), 2u);
  for (const auto& row : window_rows()) {
    EXPECT_EQ(row.read(windows[0]), row.main) << "main: " << row.setting;
    EXPECT_EQ(row.read(windows[1]), row.menubar) << "menubar: " << row.setting;
  }
}

TEST(AppConfigTest, Identity) {
  const Identity& identity = app_config().identity;
  EXPECT_EQ(identity.product_name, "Varlo");
  EXPECT_EQ(identity.main_binary_name, "Varlo Desktop");
  EXPECT_EQ(identity.version, "0.3.0");
  // The literal above and the build macro are both checked, so raising the project version means
  // updating this test and the package version test below.
  EXPECT_EQ(identity.version, VARLO_PROJECT_VERSION) << "the build's project version is the one source";

  // A reverse-domain name of three labels, 16 characters, the last one the product word.
  std::string_view id = identity.identifier;
  // For example, an identifier of three labels with two single dots passes the count below only if
  // no label is empty, which the last check covers at the start and between dots.
  EXPECT_EQ(id.size(), 16u) << id;
  EXPECT_EQ(std::count(id.begin(), id.end(), '.'), 2) << id;
  EXPECT_TRUE(id.ends_with(".varlo")) << id;
  EXPECT_FALSE(id.starts_with(".") || id.find("..") != std::string_view::npos) << id;
}

TEST(AppConfigTest, SecurityPolicy) {
  const SecurityConfig& security = app_config().security;
  EXPECT_EQ(security.content_security_policy,
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src 'self' ipc: http://varlo.invalid");
  // The length is pinned as well as the text, so a change the eye would miss, such as a doubled
  // space, still fails.
  EXPECT_EQ(security.content_security_policy.size(), 149u);
  // The page may connect to the closing origin, so it names a host that can never resolve (a reserved top-level
  // name): a loopback name would open whatever listens on port 80 to the page.
  EXPECT_EQ(security.bridge_origin, "http://varlo.invalid");
  // The leading space makes the origin a whole token of the last source list, not merely the tail
  // of a longer host name.
  EXPECT_TRUE(security.content_security_policy.ends_with(" " + std::string(security.bridge_origin)));
  EXPECT_EQ(security.page_scheme, "varlo");
  EXPECT_EQ(security.page_origin, "varlo://localhost");
}

TEST(AppConfigTest, BuildAndBundleSettings) {
  const AppConfig& config = app_config();
  EXPECT_EQ(config.build.dev_server.scheme, "http");
  EXPECT_EQ(config.build.dev_server.host, "127.0.0.1");
  EXPECT_EQ(config.build.dev_server.port, 1420);
  EXPECT_EQ(config.build.dev_server.path, "/");
  EXPECT_EQ(config.build.frontend_dist, "../dist");

  // Copies the span into a vector so that gtest can compare and print the whole list, order
  // included.
  std::vector<std::string_view> icons(config.bundle.icons.begin(), config.bundle.icons.end());
  EXPECT_EQ(icons, (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                  "icons/icon.icns", "icons/icon.ico"}));
  ASSERT_EQ(config.bundle.external_programs.size(), 1u);
  EXPECT_EQ(config.bundle.external_programs[0], "binaries/varlo");
}

TEST(AppConfigTest, UpdaterEndpoint) {
  const UpdaterSettings& updater = app_config().plugins.updater;
  ASSERT_EQ(updater.endpoints.size(), 1u);
  // Only the scheme and the file path are pinned; the host is left to the literal in the
  // configuration.
  EXPECT_TRUE(updater.endpoints[0].starts_with("https://")) << updater.endpoints[0];
  EXPECT_TRUE(updater.endpoints[0].ends_with("/varlo/latest.json")) << updater.endpoints[0];
  // A length check catches a truncated or re-wrapped key before the structural test below decodes
  // it.
  EXPECT_EQ(updater.pubkey.size(), 152u);
}

// The output buffer is as long as the input, which is always enough, because base64 decodes to
// fewer bytes than it has characters. The original variant demands the standard alphabet with
// padding.
std::vector<unsigned char> decode_base64(std::string_view text) {
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    ADD_FAILURE() << "not standard base64: " << text;
    // An empty result after the recorded failure makes the caller's later size or content
    // assertions fail as well.
    return {};
  }
  bytes.resize(length);
  return bytes;
}

// The key decodes to a minisign public-key file: an untrusted comment naming the key id, then the key line,
// whose base64 holds "Ed", the 8-byte key id and the 32-byte Ed25519 key.
TEST(AppConfigTest, UpdaterKeyIsAMinisignPublicKey) {
  // libsodium must be initialised before its functions are used; it returns 0, or 1 if it already
  // was, and -1 on failure.
  ASSERT_GE(sodium_init(), 0);
  std::vector<unsigned char> file = decode_base64(app_config().plugins.updater.pubkey);
  std::string text(file.begin(), file.end());
  // The file must end in a newline, which the substring arithmetic below relies on to drop it.
  ASSERT_TRUE(text.ends_with("\n"));
  std::size_t newline = text.find('\n');
  std::string comment = text.substr(0, newline);
  // The length leaves out the separator and the final newline: for "ab\nXY\n" (size 6, newline at
  // 2) it takes substr(3, 2), that is "XY".
  std::string key_line = text.substr(newline + 1, text.size() - newline - 2);
  ASSERT_EQ(key_line.find('\n'), std::string::npos) << "two lines expected";

  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_TRUE(comment.starts_with(prefix)) << comment;
  // Parses the hex key id that follows the prefix, stopping at the first non-hex character; text
  // with no hex digits throws, which gtest reports as a failure.
  std::uint64_t named_id = std::stoull(comment.substr(prefix.size()), nullptr, 16);

  std::vector<unsigned char> key = decode_base64(key_line);
  // 42 bytes is the 2-byte tag, the 8-byte id and the 32-byte key added up.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
  // Walking from key[9] down to key[2] makes key[9] the most significant byte, so bytes 01 00 00
  // 00 00 00 00 00 give the id 1.
  std::uint64_t key_id = 0;
  for (int i = 7; i >= 0; --i)
    key_id = key_id << 8 | key[2 + i];  // stored little-endian
  EXPECT_EQ(key_id, named_id);
  // The offset 10 skips the tag and the id, leaving the 32 key bytes to test as a curve point.
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(key.data() + 10), 1) << "not an Ed25519 public key";
}

TEST(AppConfigTest, PackageInformation) {
  const PackageInfo& package = package_info();
  EXPECT_EQ(package.name, "Varlo");
  // The parse of the same "0.3.0" that the identity test pins.
  EXPECT_EQ(package.version, (SemVer{0, 3, 0}));
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.description, "Varlo's desktop app, a client of the varlo daemon");
  EXPECT_EQ(package.package_name, "varlo-desktop");
}

TEST(AppConfigTest, DefaultWindowIconSizes) {
  const auto& sizes = default_window_icon().sizes;
  // Compared as vectors so that both the order and the count of the sizes are checked.
  EXPECT_EQ(std::vector<std::uint32_t>(sizes.begin(), sizes.end()),
            (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace varlo::config
