#include "installer/first_install.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "core/desktop/autostart.hpp"
#include "core/updater/updater.hpp"
#include "installer/run.hpp"
#include "installer_fixtures.hpp"
#include "support/polling.hpp"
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

  // A release as `cmake --install` lays it out in `tree` (by default a folder of its own, as an unpacked archive):
  // programs this machine runs, the desktop entry and the icons.
  fs::path release(const std::string& version, fs::path tree = {}) {
    if (tree.empty()) tree = home.root() / ("release-" + version);
    for (const fs::path& file : release_files(IDENTIFIER)) {
      if (file.parent_path() == "bin") {
        testing::copy_program("true", tree / file);
      } else {
        fs::create_directories((tree / file).parent_path());
        write_file(tree / file, file.extension() == ".desktop" ? std::string(RELEASE_ENTRY) : "icon of " + version);
      }
    }
    return tree;
  }

  // What a run said, or its failure. `say` also sees each line as it is said.
  using Said = std::expected<std::vector<std::string>, std::string>;
  static Said lines_of(const std::function<std::expected<void, std::string>(const Log&)>& run, const Log& say = {}) {
    std::vector<std::string> lines;
    auto done = run([&lines, &say](std::string_view line) {
      lines.emplace_back(line);
      if (say) say(line);
    });
    if (!done) return std::unexpected(done.error());
    return lines;
  }
  Said install_from(const fs::path& tree, const std::string& version, std::optional<fs::path> daemon = std::nullopt,
                    const Log& say = {}) {
    return lines_of(
        [&](const Log& each) {
          return install_tree(tree, daemon, {std::string(IDENTIFIER), version}, places, each);
        },
        say);
  }
  Said install(const std::string& version, std::optional<fs::path> daemon = std::nullopt) {
    return install_from(release(version), version, daemon);
  }
  Said remove(const Log& say = {}) {
    return lines_of([&](const Log& each) { return uninstall({std::string(IDENTIFIER), "0.4.0"}, places, each); }, say);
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
  static bool waits(const std::vector<std::string>& lines) { return said(lines, "another install runs on"); }
  // The files under a folder, relative to it and sorted; folders left out.
  static std::vector<fs::path> files_under(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder));
    std::ranges::sort(files);
    return files;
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

  auto removed = remove();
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

  auto removed = remove();
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(read_file(entry()), foreign_entry);
  EXPECT_TRUE(there(login_entry()));
  EXPECT_EQ(read_file(icon("48x48/apps/io.varlohq.varlo.png")), "another icon");
  EXPECT_EQ(fs::read_symlink(link()), "/opt/varlo/bin/varlo-desktop");
  EXPECT_FALSE(there(icon("scalable/apps/io.varlohq.varlo.svg"))) << "the install's own icon goes";
  EXPECT_FALSE(there(root));
  EXPECT_TRUE(said(*removed, "Left " + entry().string() + " as it is"));
}

TEST_F(FirstInstallTest, TakesOnlyTheReleasesOwnFilesFromWhereverItIsRun) {
  // Another program's files around a release: in bin/, beside the entry and the icons, and in folders of their own.
  const fs::path foreign[] = {"bin/other-tool", "lib/libother.so", "share/other/data.txt",
                              "share/applications/other.desktop", "share/icons/hicolor/48x48/apps/other.png"};
  struct Case {
    const char* name;
    fs::path tree;
    bool with_foreign_files;
    bool with_daemon;
  };
  const Case cases[] = {
      {"an unpacked release", home.root() / "release", false, false},
      {"a prefix that holds other programs", home.root() / "opt", true, true},
      {"~/.local, which holds the root itself", home.root() / ".local", true, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    fs::remove(link());
    release("0.3.0", c.tree);
    if (c.with_foreign_files) {
      for (const fs::path& file : foreign) {
        fs::create_directories((c.tree / file).parent_path());
        write_file(c.tree / file, "another program's");
      }
    }
    if (c.with_daemon) testing::copy_program("true", c.tree / "bin/varlo");

    auto installed = install_from(c.tree, "0.3.0");
    ASSERT_TRUE(installed) << c.name << ": " << installed.error();
    std::vector<fs::path> expected = release_files(IDENTIFIER);
    if (c.with_daemon) expected.emplace_back("bin/varlo");
    std::ranges::sort(expected);
    EXPECT_EQ(files_under(root / "versions/0.3.0"), expected) << c.name;
    if (c.with_foreign_files) {
      for (const fs::path& file : foreign)
        EXPECT_EQ(read_file(c.tree / file), "another program's") << c.name << ": " << file;
    }
  }
}

TEST_F(FirstInstallTest, ATreeWithoutAReleaseFileIsRefusedBeforeAnythingIsWritten) {
  for (const fs::path& missing : release_files(IDENTIFIER)) {
    const fs::path tree = release("0.3.0");
    fs::remove(tree / missing);
    auto installed = install_from(tree, "0.3.0");
    ASSERT_FALSE(installed) << missing;
    EXPECT_TRUE(installed.error().starts_with(tree.string() + " is not an unpacked release: it has no " +
                                              missing.string() + "; nothing was written."))
        << installed.error();
    EXPECT_NE(installed.error().find("tar -xzf varlo-desktop-0.3.0-linux-x86_64.tar.gz"), std::string::npos)
        << "what to run instead: " << installed.error();
    EXPECT_FALSE(there(places.data_home)) << missing;
    EXPECT_FALSE(there(link())) << missing;
  }
}

TEST_F(FirstInstallTest, AnInstallerThatWaitedForARemovalStopsAndWritesNothing) {
  // The update's installer: a signed package of 0.4.0, and an app that has ended already.
  const fs::path package = home.root() / "package/package.tar.gz";
  const std::string key = core::testing::public_key_of("test");
  auto ended = core::spawn_quiet(*core::find_on_path("true"), {});
  ASSERT_TRUE(ended);
  ::waitpid(*ended, nullptr, 0);

  std::mutex mutex;
  std::vector<std::string> install_lines;
  Said installed;
  struct Case {
    const char* name;
    std::function<bool()> run;    // whether it installed
    std::function<bool()> waits;  // whether it says it waits for the lock
  };
  const Case cases[] = {
      {"--install",
       [&] {
         installed = install_from(release("0.4.0"), "0.4.0", std::nullopt, [&](std::string_view line) {
           std::lock_guard lock(mutex);
           install_lines.emplace_back(line);
         });
         return installed.has_value();
       },
       [&] {
         std::lock_guard lock(mutex);
         return waits(install_lines);
       }},
      {"the update's installer",
       [&] {
         fs::create_directories(package.parent_path());
         testing::write_archive(package, testing::good_tree("0.4.0", true));
         ::chmod(package.c_str(), 0600);
         const std::vector<std::string> arguments{
             "--package", package.string(),       "--signature", core::testing::sign_release(package, "0.4.0"),
             "--root",    root.string(),          "--version",   "0.4.0",
             "--pid",     std::to_string(*ended), "--start"};
         return run_installer(arguments, {key, IDENTIFIER, "0.4.0", std::chrono::milliseconds(100)}) == 0;
       },
       [&] {
         return fs::exists(root / "update.log") &&
                read_file(root / "update.log").find("another install runs on") != std::string::npos;
       }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(install("0.3.0")) << c.name;
    std::thread installer;
    std::optional<bool> ran;
    bool waited = false;
    auto removed = remove([&](std::string_view line) {
      // From its first line on the removal holds the lock: the installer arrives now and waits for it.
      if (installer.joinable() || line.starts_with("another install runs on")) return;
      installer = std::thread([&] { ran = c.run(); });
      waited = core::testing::eventually(c.waits);
    });
    if (installer.joinable()) installer.join();
    ASSERT_TRUE(removed) << c.name << ": " << removed.error();
    EXPECT_TRUE(waited) << c.name;
    EXPECT_EQ(ran, false) << c.name;
    for (const fs::path& path : {root, entry(), link(), icon("48x48/apps/io.varlohq.varlo.png")})
      EXPECT_FALSE(there(path)) << c.name << ": " << path;
  }
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), root.string() + " was removed while this run waited for it; nothing was written");
}

TEST_F(FirstInstallTest, ARemovalThatWaitedForAnInstallTakesBackWhatItMade) {
  ASSERT_TRUE(install("0.3.0"));
  std::mutex mutex;
  std::vector<std::string> removal_lines;
  Said removed;
  std::thread removal;
  bool waited = false;
  auto installed = install_from(release("0.4.0"), "0.4.0", std::nullopt, [&](std::string_view line) {
    // The version is in place and the desktop files are still to come: the removal arrives now and waits.
    if (removal.joinable() || !line.starts_with("Installed Varlo")) return;
    removal = std::thread([&] {
      removed = remove([&](std::string_view removal_line) {
        std::lock_guard lock(mutex);
        removal_lines.emplace_back(removal_line);
      });
    });
    waited = core::testing::eventually([&] {
      std::lock_guard lock(mutex);
      return waits(removal_lines);
    });
  });
  if (removal.joinable()) removal.join();
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(said(*removed, "Removed " + root.string())) << ::testing::PrintToString(*removed);
  for (const fs::path& path : {root, entry(), link(), icon("48x48/apps/io.varlohq.varlo.png")})
    EXPECT_FALSE(there(path)) << path;
}

TEST_F(FirstInstallTest, AVersionsFolderThatIsALinkStopsTheInstallBeforeItWrites) {
  ASSERT_TRUE(install("0.3.0"));
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::rename(root / "versions", elsewhere);
  fs::create_directory_symlink(elsewhere, root / "versions");
  fs::remove(entry());
  const std::vector<fs::path> kept = files_under(elsewhere);
  const fs::path daemon = home.root() / "varlo";
  testing::copy_program("true", daemon);
  // A newer version, and the installed one with the daemon's program it lacks.
  for (const char* version : {"0.4.0", "0.3.0"}) {
    auto installed = install(version, daemon);
    ASSERT_FALSE(installed) << version;
    EXPECT_EQ(installed.error(),
              (root / "versions").string() + " is a link, not the installer's folder of versions; nothing was written");
  }
  EXPECT_EQ(files_under(elsewhere), kept);
  EXPECT_FALSE(there(entry()));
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
