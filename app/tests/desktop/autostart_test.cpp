#include "core/desktop/autostart.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace varlo::core::desktop {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, QuotesArgumentsByTheDesktopEntryRules) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"--hidden", "--hidden"},
      {"/opt/varlo/varlo-desktop", "/opt/varlo/varlo-desktop"},
      {"/opt/My Apps/varlo", "\"/opt/My Apps/varlo\""},
      {"a\"b", "\"a\\\"b\""},
      {"$HOME", "\"\\$HOME\""},
      {"a`b`", "\"a\\`b\\`\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"it's", "\"it's\""},
      {"100%", "100%%"},
      {"50% off", "\"50%% off\""},
      {"", "\"\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote_exec_argument(c.argument), c.quoted) << c.argument;
}

TEST(Autostart, TheExecValueEscapesBackslashesAgainAndLineBreaks) {
  std::vector<std::string> hidden{"--hidden"};
  EXPECT_EQ(exec_value("/opt/varlo/varlo-desktop", hidden), "/opt/varlo/varlo-desktop --hidden");
  // A literal backslash in a quoted argument takes four backslashes in the file.
  EXPECT_EQ(exec_value("/opt/a\\b/varlo", hidden), "\"/opt/a\\\\\\\\b/varlo\" --hidden");
  EXPECT_EQ(exec_value("/opt/a\nb/varlo", hidden), "\"/opt/a\\nb/varlo\" --hidden");
}

TEST(Autostart, EnablingWritesTheEntryAndDisablingRemovesIt) {
  testing::TempHome home;
  auto entry = autostart_entry_path("dev.varlo.test");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, home.root() / ".config/autostart/dev.varlo.test.desktop");
  Autostart autostart("Varlo", *entry, "/opt/My Apps/varlo-desktop", {"--hidden"});

  EXPECT_FALSE(autostart.is_enabled());
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(autostart.is_enabled());
  std::ifstream in(*entry);
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Varlo\n"
            "Exec=\"/opt/My Apps/varlo-desktop\" --hidden\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(autostart.enable()) << "enabling twice replaces the entry";

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_TRUE(autostart.disable()) << "no entry is no error";
}

TEST(Autostart, RefusesWhatADesktopEntryCannotHold) {
  testing::TempHome home;
  fs::path entry = home.root() / "autostart/x.desktop";
  EXPECT_FALSE(Autostart("Varlo", entry, "relative/varlo", {"--hidden"}).enable());
  EXPECT_FALSE(Autostart("Varlo", entry, "/opt/\xff/varlo", {"--hidden"}).enable());
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace varlo::core::desktop
