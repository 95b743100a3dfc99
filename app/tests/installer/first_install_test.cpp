#include "installer/first_install.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/desktop/autostart.hpp"
#include "core/updater/updater.hpp"
#include "installer_fixtures.hpp"
#include "support/temp_home.hpp"
#include "support/update_fixtures.hpp"

namespace varlo::installer {
namespace {

namespace fs = std::filesystem;
using core::testing::read_file;
using core::testing::write_file;

constexpr std::string_view IDENTIFIER = "io.varlohq.varlo";
constexpr std::string_view RELEASE_ENTRY =
    "[Desktop Entry]\nType=Application\nName=Varlo\nExec=varlo-desktop\nIcon=io.varlohq.varlo\nTerminal=false\n";

class FirstInstallTest : public ::testing::Test {
 protected:
  FirstInstallTest() {
    places = *places_from_environment();
    root = places.data_home / "io.varlohq.varlo.app";
  }

  // An unpacked release: programs this machine runs, the desktop entry and two icons, as `cmake --install` lays out.
  fs::path release(const std::string& version) {
    const fs::path tree = home.root() / ("release-" + version);
    testing::copy_program("true", tree / "bin/varlo-desktop");
    testing::copy_program("true", tree / "bin/varlo-desktop-update");
    fs::create_directories(tree / "share/applications");
    write_file(tree / "share/applications/io.varlohq.varlo.desktop", RELEASE_ENTRY);
    for (const char* icon : {"48x48/apps/io.varlohq.varlo.png", "scalable/apps/io.varlohq.varlo.svg"}) {
      fs::create_directories((tree / "share/icons/hicolor" / icon).parent_path());
      write_file(tree / "share/icons/hicolor" / icon, std::string("icon of ") + version);
    }
    return tree;
  }

  std::expected<std::vector<std::string>, std::string> install(const std::string& version,
                                                               std::optional<fs::path> daemon = std::nullopt) {
    return install_tree(release(version), daemon, {std::string(IDENTIFIER), version}, places);
  }

  fs::path entry() const { return places.data_home / "applications/io.varlohq.varlo.desktop"; }
  fs::path link() const { return home.root() / ".local/bin/varlo-desktop"; }
  fs::path login_entry() const { return places.config_home / "autostart/io.varlohq.varlo.desktop"; }
  fs::path icon(std::string_view name) const { return places.data_home / "icons/hicolor" / name; }
  fs::path program() const { return root / "current/bin/varlo-desktop"; }
  static bool there(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }
  static bool said(const std::vector<std::string>& lines, std::string_view text) {
    return std::ranges::any_of(lines, [text](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  core::testing::TempHome home;
  Places places;
  fs::path root;
};

TEST_F(FirstInstallTest, PutsTheReleaseUnderARootOfItsOwnAndPointsTheDesktopAtCurrent) {
  auto installed = install("0.3.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_FALSE(there(places.data_home / "io.varlohq.varlo")) << "the app's data folder is not the root";
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.3.0");
  EXPECT_TRUE(fs::is_regular_file(root / "versions/0.3.0/bin/varlo-desktop-update"));

  const std::string text = read_file(entry());
  EXPECT_NE(text.find("\nExec=" + program().string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=io.varlohq.varlo\n"), std::string::npos) << "the rest of the entry is the release's";
  EXPECT_EQ(exec_program(text), program());
  EXPECT_EQ(read_file(icon("48x48/apps/io.varlohq.varlo.png")), "icon of 0.3.0");
  EXPECT_EQ(read_file(icon("scalable/apps/io.varlohq.varlo.svg")), "icon of 0.3.0");
  EXPECT_EQ(fs::read_symlink(link()), program());
  EXPECT_FALSE(there(home.root() / ".local/bin/varlo")) << "the daemon's program stays off PATH";

  EXPECT_TRUE(said(*installed, "Installed Varlo 0.3.0 into " + root.string())) << ::testing::PrintToString(*installed);
  EXPECT_TRUE(said(*installed, "Varlo will not find its daemon until " + (root / "versions/0.3.0/bin/varlo").string() +
                                   " is there"));
  auto copy = core::updater::packaged_copy_of(root / "versions/0.3.0/bin/varlo-desktop");
  ASSERT_TRUE(copy) << "the app knows itself for a packaged copy";
  EXPECT_EQ(copy->root, root);
}

TEST_F(FirstInstallTest, CopiesTheDaemonsProgramInWhenGivenAndCarriesItToTheNextVersion) {
  const fs::path daemon = home.root() / "varlo";
  testing::copy_program("true", daemon);
  auto installed = install("0.3.0", daemon);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(root / "current/bin/varlo"), read_file(daemon));
  EXPECT_FALSE(said(*installed, "will not find its daemon"));

  installed = install("0.4.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.4.0");
  EXPECT_EQ(read_file(root / "current/bin/varlo"), read_file(daemon));
  EXPECT_TRUE(fs::is_directory(root / "versions/0.3.0")) << "the previous version stays";
  EXPECT_EQ(read_file(icon("48x48/apps/io.varlohq.varlo.png")), "icon of 0.4.0");
}

TEST_F(FirstInstallTest, TheInstalledVersionOnlyHasItsEntriesWrittenAgainAndAnOlderOneIsRefused) {
  ASSERT_TRUE(install("0.4.0"));
  write_file(root / "versions/0.4.0/marker", "kept");
  fs::remove(entry());
  fs::remove(link());
  auto again = install("0.4.0");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(said(*again, "Varlo 0.4.0 is installed already"));
  EXPECT_EQ(read_file(root / "versions/0.4.0/marker"), "kept") << "the version itself is not copied again";
  EXPECT_TRUE(there(entry()));
  EXPECT_TRUE(there(link()));

  const fs::path daemon = home.root() / "varlo";
  testing::copy_program("true", daemon);
  again = install("0.4.0", daemon);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(root / "current/bin/varlo"), read_file(daemon)) << "the daemon's program it lacked is added";
  EXPECT_FALSE(said(*again, "will not find its daemon"));

  auto older = install("0.3.0");
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error(), "Varlo 0.4.0 is installed, which is newer than this release's 0.3.0; nothing was changed");
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.4.0");
  EXPECT_FALSE(there(root / "versions/0.3.0"));
}

TEST_F(FirstInstallTest, ALinkSomethingElseMadeIsLeftAlone) {
  fs::create_directories(link().parent_path());
  write_file(link(), "#!/bin/sh\n");
  auto installed = install("0.3.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(link()), "#!/bin/sh\n");
  EXPECT_TRUE(said(*installed, "Left " + link().string() + " as it is"));
}

TEST_F(FirstInstallTest, RemovalTakesBackWhatTheInstallAndTheLoginSwitchMadeAndKeepsTheData) {
  ASSERT_TRUE(install("0.3.0"));
  ASSERT_TRUE(install("0.4.0"));
  // What the app writes: its login entry, its settings and web storage.
  ASSERT_TRUE(core::desktop::Autostart("Varlo", login_entry(), program(), {"--hidden"}).enable());
  fs::create_directories(places.config_home / "io.varlohq.varlo");
  write_file(places.config_home / "io.varlohq.varlo/settings.json", "{}");
  fs::create_directories(places.data_home / "io.varlohq.varlo/storage");

  auto removed = uninstall({std::string(IDENTIFIER), "0.4.0"}, places);
  ASSERT_TRUE(removed) << removed.error();
  for (const fs::path& path : {entry(), link(), login_entry(), icon("48x48/apps/io.varlohq.varlo.png"),
                               icon("scalable/apps/io.varlohq.varlo.svg"), root})
    EXPECT_FALSE(there(path)) << path;
  EXPECT_TRUE(fs::is_regular_file(places.config_home / "io.varlohq.varlo/settings.json"));
  EXPECT_TRUE(fs::is_directory(places.data_home / "io.varlohq.varlo/storage"));
  EXPECT_TRUE(said(*removed, "Kept your settings and data in " + (places.config_home / IDENTIFIER).string() + " and " +
                                 (places.data_home / IDENTIFIER).string()))
      << ::testing::PrintToString(*removed);
}

TEST_F(FirstInstallTest, RemovalLeavesFilesOfTheSameNameThatSomethingElseWrote) {
  ASSERT_TRUE(install("0.3.0"));
  const std::string foreign_entry = "[Desktop Entry]\nType=Application\nName=Varlo\nExec=/usr/bin/varlo-desktop\n";
  write_file(entry(), foreign_entry);
  ASSERT_TRUE(core::desktop::Autostart("Varlo", login_entry(), "/opt/varlo/bin/varlo-desktop", {"--hidden"}).enable());
  write_file(icon("48x48/apps/io.varlohq.varlo.png"), "another icon");
  ASSERT_TRUE(fs::exists(icon("scalable/apps/io.varlohq.varlo.svg")));
  fs::remove(link());
  fs::create_symlink("/opt/varlo/bin/varlo-desktop", link());

  auto removed = uninstall({std::string(IDENTIFIER), "0.3.0"}, places);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(read_file(entry()), foreign_entry);
  EXPECT_TRUE(there(login_entry()));
  EXPECT_EQ(read_file(icon("48x48/apps/io.varlohq.varlo.png")), "another icon");
  EXPECT_EQ(fs::read_symlink(link()), "/opt/varlo/bin/varlo-desktop");
  EXPECT_FALSE(there(icon("scalable/apps/io.varlohq.varlo.svg"))) << "the install's own icon goes";
  EXPECT_FALSE(there(root));
  EXPECT_TRUE(said(*removed, "Left " + entry().string() + " as it is"));
}

TEST(ExecProgram, ReadsTheFirstArgumentAsTheDesktopEntryRulesQuoteIt) {
  struct Case {
    std::string text;
    std::optional<fs::path> program;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nExec=/a/varlo-desktop --hidden\n", "/a/varlo-desktop"},
      {"Name=x\nExec=\"/my apps/varlo-desktop\" --hidden\n", "/my apps/varlo-desktop"},
      {"Exec=\"/a/\\\\$b/100%%/varlo-desktop\"\n", "/a/$b/100%/varlo-desktop"},
      {"Exec=/a/varlo-desktop", "/a/varlo-desktop"},
      {"Exec=\"/a/unclosed\n", std::nullopt},
      {"[Desktop Entry]\nName=x\n", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exec_program(c.text), c.program) << c.text;
  // What the login switch writes reads back as its program.
  const std::vector<std::string> hidden{"--hidden"};
  const fs::path odd = "/home/a b/$x/\"q\"/100%/varlo-desktop";
  EXPECT_EQ(exec_program("Exec=" + core::desktop::exec_value(odd, hidden) + "\n"), odd);
}

}  // namespace
}  // namespace varlo::installer
