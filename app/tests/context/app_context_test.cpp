/*
 * Checks that the app context built from a page's asset table carries the built-in configuration,
 * package, icon and permission values. It also checks that the context refers to the given table's
 * files and script hashes, and that window lookup and each window's page URL follow the
 * configuration.
 */
#include "core/context/app_context.hpp"

#include <gtest/gtest.h>

#include "core/context/embedded_assets.hpp"
#include "core/version.hpp"
#include "fixture_assets.hpp"

namespace varlo::core {
namespace {

TEST(AppContextTest, CarriesTheBuiltInValuesAndTheGivenPage) {
  AssetTable page = testing::fixture_assets();
  AppContext context = build_app_context(page);

  EXPECT_EQ(context.config.identity.version, "0.3.0");
  EXPECT_EQ(context.config.windows.size(), 2u);
  EXPECT_EQ(context.package.package_name, "varlo-desktop");
  EXPECT_EQ(context.default_window_icon.sizes.size(), 6u);
  EXPECT_EQ(context.permissions.allowed_commands.size(), 105u);
  // Equal data pointers show the context uses the given table's storage rather than a copy of it.
  EXPECT_EQ(context.assets.files.data(), page.files.data());
  EXPECT_EQ(context.assets.script_hashes.data(), page.script_hashes.data());
}

TEST(AppContextTest, WindowsLoadTheirRouteFromTheAppsOwnOrigin) {
  AppContext context = build_app_context(embedded_assets());
  struct Case {
    std::string_view label;
    std::string_view url;
  };
  for (const Case& c : {Case{"main", "varlo://localhost/"}, Case{"menubar", "varlo://localhost/menubar"}}) {
    const config::WindowConfig* window = find_window(context, c.label);
    ASSERT_NE(window, nullptr) << c.label;
    EXPECT_EQ(window->label, c.label);
    EXPECT_EQ(page_url(context, *window), c.url);
  }
  // Lookup by label is exact and case-sensitive: an unknown label and "Main" both give null.
  EXPECT_EQ(find_window(context, "settings"), nullptr);
  EXPECT_EQ(find_window(context, "Main"), nullptr);
}

TEST(AppContextTest, AppVersionIsTheConfiguredOne) {
  EXPECT_EQ(app_version(), "0.3.0");
}

}  // namespace
}  // namespace varlo::core
