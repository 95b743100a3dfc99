/*
 * Tests the login autostart entry. quote_exec_argument and exec_value are checked against the
 * desktop entry quoting rules. Autostart writes and removes an entry file under a temporary home
 * and refuses programs the file cannot hold. login_program is checked to name the `current` link
 * of a packaged copy and the program's own path otherwise.
 */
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
  // The entry path is resolved under the temporary home's ~/.config/autostart, named after the id.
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
  // A second enable succeeds by overwriting the same file.
  ASSERT_TRUE(autostart.enable()) << "enabling twice replaces the entry";

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_TRUE(autostart.disable()) << "no entry is no error";
}

TEST(Autostart, RefusesWhatADesktopEntryCannotHold) {
  testing::TempHome home;
  fs::path entry = home.root() / "autostart/x.desktop";
  // A relative program path is refused.
  EXPECT_FALSE(Autostart("Varlo", entry, "relative/varlo", {"--hidden"}).enable());
  // A byte that is not valid UTF-8 is refused, and neither attempt leaves a file behind.
  EXPECT_FALSE(Autostart("Varlo", entry, "/opt/\xff/varlo", {"--hidden"}).enable());
  EXPECT_FALSE(fs::exists(entry));
}

// A copy laid out as the package installs it: `<root>/versions/<version>/bin/` with the installer beside the program,
// and `<root>/current` naming a version.
fs::path make_packaged_copy(const fs::path& root, std::string_view version, std::string_view current) {
  const fs::path bin = root / "versions" / version / "bin";
  fs::create_directories(bin);
  for (const char* name : {"varlo-desktop", "varlo-desktop-update"})
    std::ofstream(bin / name) << "#!/bin/sh\n";
  // The link is relative, so it resolves within root wherever root lies.
  fs::create_directory_symlink(fs::path("versions") / current, root / "current");
  return bin / "varlo-desktop";
}

TEST(Autostart, TheLoginEntryOfAPackagedCopyStartsTheCurrentVersion) {
  testing::TempHome home;
  const fs::path root = home.root() / "data/My Apps/io.varlohq.varlo.app";
  // The running version is no longer the one `current` names: login starts the newer one all the same.
  const fs::path running = make_packaged_copy(root, "0.3.0", "0.4.0");
  fs::create_directories(root / "versions/0.4.0/bin");
  const fs::path unpackaged = home.root() / "build/app/varlo-desktop";
  fs::create_directories(unpackaged.parent_path());
  std::ofstream(unpackaged) << "#!/bin/sh\n";
  const fs::path without_link = home.root() / "other/versions/0.3.0/bin/varlo-desktop";
  fs::create_directories(without_link.parent_path());
  std::ofstream(without_link) << "#!/bin/sh\n";
  std::ofstream(without_link.parent_path() / "varlo-desktop-update") << "#!/bin/sh\n";

  struct Case {
    const char* name;
    fs::path executable;
    std::string exec;
  };
  const Case cases[] = {
      {"packaged", running, "Exec=\"" + (root / "current/bin/varlo-desktop").string() + "\" --hidden\n"},
      {"a build tree", unpackaged, "Exec=" + unpackaged.string() + " --hidden\n"},
      {"a versions folder without the current link", without_link, "Exec=" + without_link.string() + " --hidden\n"},
  };
  for (const Case& c : cases) {
    Autostart autostart("Varlo", home.root() / "autostart/x.desktop", login_program(c.executable), {"--hidden"});
    auto text = autostart.entry_text();
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_NE(text->find("\n" + c.exec), std::string::npos) << c.name << ":\n" << *text;
  }
}

TEST(Autostart, TheRunningProgramStartsAtLoginWhenItIsNotPackaged) {
  // The test program runs from the build tree.
  auto program = running_login_program();
  ASSERT_TRUE(program) << program.error();
  // The test binary is not packaged, so login runs the very executable /proc/self/exe names.
  EXPECT_EQ(*program, fs::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace varlo::core::desktop
