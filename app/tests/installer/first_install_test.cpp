/*
 * Tests the installer's install and removal of the desktop app into a per-user root. The fixture
 * lays out fake release trees, then runs install_tree or uninstall with a Report that collects
 * said lines and faults. It checks the root, the `current` link, versions, the desktop entry, the
 * icons, the link on PATH, the login entry and any leftovers. Several cases start a second install
 * or removal on another thread at a chosen said line, to test how runs wait on the root's lock and
 * what the later run does when the root was removed or made anew meanwhile. Refusals are checked
 * to write nothing, and fault text is compared exactly.
 */
#include "installer/first_install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "core/desktop/autostart.hpp"
#include "core/updater/updater.hpp"
#include "installer/desktop_files.hpp"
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

// This name is used for the root, the entry and icon file names, and the kept config and data
// folders.
constexpr std::string_view IDENTIFIER = "io.varlohq.varlo";
// Its Exec is a bare name. The install rewrites Exec to the installed program and keeps the other
// lines.
constexpr std::string_view RELEASE_ENTRY =
    "[Desktop Entry]\nType=Application\nName=Varlo\nExec=varlo-desktop\nIcon=io.varlohq.varlo\nTerminal=false\n";

class FirstInstallTest : public ::testing::Test {
 protected:
  // Places are read once here. A case that changes HOME or the XDG variables calls use_places
  // again so that `root` follows.
  FirstInstallTest() { use_places(); }

  // Takes the places from the environment again, after a case changed it.
  void use_places() {
    places = *places_from_environment();
    // root is derived from places and the identifier, so it must be recomputed whenever places
    // change.
    root = install_root(places, IDENTIFIER);
  }

  // A release as `cmake --install` lays it out in `tree` (by default a folder of its own, as an unpacked archive):
  // programs this machine runs, the desktop entry and the icons.
  fs::path release(const std::string& version, fs::path tree = {}) {
    if (tree.empty()) tree = home.root() / ("release-" + version);
    // release_files gives the paths relative to the tree. Files under bin get a copy of a real
    // executable, so the executable and architecture checks pass. The entry gets RELEASE_ENTRY,
    // and every other file gets "icon of <version>", so a test can tell which version's icons were
    // installed.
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

  // What a run told, and whether it succeeded: it fails exactly when it told a fault.
  struct Ran {
    bool ok = false;
    std::vector<std::string> said;
    std::vector<std::string> faults;
    // Joins the faults with line breaks; the result is empty when there were none.
    std::string fault() const {
      std::string text;
      for (const std::string& line : faults)
        text += (text.empty() ? "" : "\n") + line;
      return text;
    }
  };
  // `each` also sees each line as it is said.
  static Ran run(const std::function<bool(const Report&)>& body, const Log& each = {}) {
    Ran ran;
    ran.ok = body({.say =
                       [&ran, &each](std::string_view line) {
                         ran.said.emplace_back(line);
                         if (each) each(line);
                       },
                   .fault = [&ran](std::string_view line) { ran.faults.emplace_back(line); }});
    EXPECT_EQ(ran.ok, ran.faults.empty()) << ran.fault();
    return ran;
  }
  Ran install_from(const fs::path& tree, const std::string& version, std::optional<fs::path> daemon = std::nullopt,
                   const Log& each = {}) {
    return run(
        [&](const Report& report) {
          // The version pair carries the identifier and the release version. `daemon` is the
          // optional program to copy into bin/varlo.
          return install_tree(tree, daemon, {std::string(IDENTIFIER), version}, places, report);
        },
        each);
  }
  Ran install(const std::string& version, std::optional<fs::path> daemon = std::nullopt) {
    return install_from(release(version), version, daemon);
  }
  Ran remove(const Log& each = {}) {
    return run(
        [&](const Report& report) {
          // The version handed to uninstall is always "0.4.0", whichever version is installed.
          return uninstall({std::string(IDENTIFIER), "0.4.0"}, places, report);
        },
        each);
  }
  // Removes with two pauses: `holding` runs once the removal holds the root's lock and has moved nothing, `deleting`
  // once it has moved everything aside and deletes.
  Ran remove_pausing(const std::function<void()>& holding, const std::function<void()>& deleting) {
    // Lines about clearing an interrupted removal's leftovers also start with "Removed ". They are
    // skipped, and `deletes` makes `deleting` run at the first other "Removed " line only.
    bool deletes = false;
    return remove([&](std::string_view line) {
      if (line.starts_with("Removing Varlo from "))
        holding();
      else if (line.starts_with("Removed ") && line.find(", left by an interrupted") == std::string_view::npos &&
               !std::exchange(deletes, true))
        deleting();
    });
  }

  fs::path entry() const { return places.data_home / "applications/io.varlohq.varlo.desktop"; }
  fs::path link() const { return places.home / ".local/bin/varlo-desktop"; }
  fs::path login_entry() const { return places.config_home / "autostart/io.varlohq.varlo.desktop"; }
  fs::path icon(std::string_view name) const { return places.data_home / "icons/hicolor" / name; }
  fs::path program() const { return root / "current/bin/varlo-desktop"; }
  // What the app's login switch writes when the installed copy runs: its program as /proc/self/exe names it.
  void switch_login_on() const {
    // canonical resolves `current` to versions/<v>, giving the same resolved path that a running
    // copy would see for itself.
    const fs::path running = fs::canonical(root / "current/bin/varlo-desktop");
    ASSERT_TRUE(
        core::desktop::Autostart("Varlo", login_entry(), core::desktop::login_program(running), {"--hidden"}).enable());
  }
  // symlink_status is used so a dangling link, or a link to something else, still counts as there.
  static bool there(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }
  static bool told(const std::vector<std::string>& lines, std::string_view text) {
    return std::ranges::any_of(lines, [text](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // This is the line a run says when it finds the root's lock held and waits.
  static bool waits(const std::vector<std::string>& lines) { return told(lines, "another install runs on"); }
  // The files under a folder, relative to it and sorted; folders left out.
  static std::vector<fs::path> files_under(const fs::path& folder) {
    std::vector<fs::path> files;
    // Only non-folder entries are kept, relative to `folder` and sorted, so that two trees can be
    // compared as lists.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder));
    std::ranges::sort(files);
    return files;
  }
  // What runs left beside the files they write or remove: names moved aside, staging and half-written copies.
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> found;
    // Searches the whole temporary home, because leftovers of the desktop files sit outside the
    // root.
    for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".removed-") != std::string::npos || name.find(".tmp-") != std::string::npos ||
          name.ends_with(".new") || name.ends_with(".partial"))
        found.push_back(entry.path());
    }
    return found;
  }
  // A whole install of `version`: `current`, the entry, the icons and the link, all starting it, and nothing left.
  void expect_whole_install(const std::string& version, std::string_view name) const {
    ASSERT_TRUE(there(root / "current")) << name;
    // `current` must be a relative link to versions/<version>. The entry, the icon and the PATH
    // link must all point at the program through `current`.
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/" + version) << name;
    EXPECT_EQ(exec_program(read_file(entry())), program()) << name;
    EXPECT_EQ(read_file(icon("48x48/apps/io.varlohq.varlo.png")), "icon of " + version) << name;
    EXPECT_EQ(fs::read_symlink(link()), program()) << name;
    EXPECT_EQ(leftovers(), std::vector<fs::path>{}) << name;
  }
  // Nothing of the install is left: no root, entries, icons or link, and nothing moved aside.
  void expect_nothing_left(std::string_view name) const {
    // The login entry and both icons are checked as well as the root, the entry and the link.
    for (const fs::path& path : {root, entry(), link(), login_entry(), icon("48x48/apps/io.varlohq.varlo.png"),
                                 icon("scalable/apps/io.varlohq.varlo.svg")})
      EXPECT_FALSE(there(path)) << name << ": " << path;
    EXPECT_EQ(leftovers(), std::vector<fs::path>{}) << name;
  }

  // Declared before places and root, because they are read from the environment this temporary
  // home sets.
  core::testing::TempHome home;
  Places places;
  fs::path root;
};

// A run on a thread of its own, for a case that makes one arrive while another is paused.
class Arrival {
 public:
  // The thread starts in the constructor. done_ is declared before thread_, so it is initialized
  // before the thread can set it.
  explicit Arrival(std::function<void()> run)
      : thread_([this, run = std::move(run)] {
          run();
          done_ = true;
        }) {}
  // Joining here means resetting the optional that holds an Arrival waits for the run, so its
  // result can be read after the reset.
  ~Arrival() { thread_.join(); }
  Arrival(const Arrival&) = delete;
  Arrival& operator=(const Arrival&) = delete;
  // Whether it ended, waiting for it as long as the polling helper does.
  bool ended() const {
    // False means the run was still going when polling gave up, for example because it was blocked
    // on a lock.
    return core::testing::eventually([this] { return done_.load(); });
  }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

TEST_F(FirstInstallTest, PutsTheReleaseUnderARootOfItsOwnAndPointsTheDesktopAtCurrent) {
  auto installed = install("0.3.0");
  ASSERT_TRUE(installed.ok) << installed.fault();
  // The root must sit beside the app's data folder, not inside it, so removing the root leaves the
  // data.
  EXPECT_FALSE(there(places.data_home / "io.varlohq.varlo")) << "the app's data folder is not the root";
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.3.0");
  // The update program is installed along with the app.
  EXPECT_TRUE(fs::is_regular_file(root / "versions/0.3.0/bin/varlo-desktop-update"));

  const std::string text = read_file(entry());
  EXPECT_NE(text.find("\nExec=" + program().string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=io.varlohq.varlo\n"), std::string::npos) << "the rest of the entry is the release's";
  EXPECT_EQ(exec_program(text), program());
  EXPECT_EQ(read_file(icon("48x48/apps/io.varlohq.varlo.png")), "icon of 0.3.0");
  EXPECT_EQ(read_file(icon("scalable/apps/io.varlohq.varlo.svg")), "icon of 0.3.0");
  EXPECT_EQ(fs::read_symlink(link()), program());
  // Only the desktop program is linked onto PATH.
  EXPECT_FALSE(there(home.root() / ".local/bin/varlo")) << "the daemon's program stays off PATH";

  EXPECT_TRUE(told(installed.said, "Installed Varlo 0.3.0 into " + root.string()))
      << ::testing::PrintToString(installed.said);
  // No daemon program was given, so the install says where it must be put for the app to find it.
  EXPECT_TRUE(told(installed.said, "Varlo will not find its daemon until " +
                                       (root / "versions/0.3.0/bin/varlo").string() + " is there"));
  // The installed program must be recognized as a packaged copy whose root is this one.
  auto copy = core::updater::packaged_copy_of(root / "versions/0.3.0/bin/varlo-desktop");
  ASSERT_TRUE(copy) << "the app knows itself for a packaged copy";
  EXPECT_EQ(copy->root, root);
}

TEST_F(FirstInstallTest, CopiesTheDaemonsProgramInWhenGivenAndCarriesItToTheNextVersion) {
  const fs::path daemon = home.root() / "varlo";
  testing::copy_program("true", daemon);
  auto installed = install("0.3.0", daemon);
  ASSERT_TRUE(installed.ok) << installed.fault();
  // The given program is copied into the version's bin as varlo.
  EXPECT_EQ(read_file(root / "current/bin/varlo"), read_file(daemon));
  EXPECT_FALSE(told(installed.said, "will not find its daemon"));

  // No daemon program is given this time. The one already installed must be carried into 0.4.0.
  installed = install("0.4.0");
  ASSERT_TRUE(installed.ok) << installed.fault();
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.4.0");
  EXPECT_EQ(read_file(root / "current/bin/varlo"), read_file(daemon));
  EXPECT_TRUE(fs::is_directory(root / "versions/0.3.0")) << "the previous version stays";
  EXPECT_EQ(read_file(icon("48x48/apps/io.varlohq.varlo.png")), "icon of 0.4.0");
}

TEST_F(FirstInstallTest, TheInstalledVersionOnlyHasItsEntriesWrittenAgainAndAnOlderOneIsRefused) {
  ASSERT_TRUE(install("0.4.0").ok);
  // A marker in the installed version shows whether an install of the same version copies the
  // version again.
  write_file(root / "versions/0.4.0/marker", "kept");
  fs::remove(entry());
  fs::remove(link());
  auto again = install("0.4.0");
  ASSERT_TRUE(again.ok) << again.fault();
  EXPECT_TRUE(told(again.said, "Varlo 0.4.0 is installed already"));
  EXPECT_EQ(read_file(root / "versions/0.4.0/marker"), "kept") << "the version itself is not copied again";
  EXPECT_TRUE(there(entry()));
  EXPECT_TRUE(there(link()));

  const fs::path daemon = home.root() / "varlo";
  testing::copy_program("true", daemon);
  // Installing the same version with a daemon program adds the program it lacked.
  again = install("0.4.0", daemon);
  ASSERT_TRUE(again.ok) << again.fault();
  EXPECT_EQ(read_file(root / "current/bin/varlo"), read_file(daemon)) << "the daemon's program it lacked is added";
  EXPECT_FALSE(told(again.said, "will not find its daemon"));

  // An older release is refused with its exact message, and neither `current` nor versions change.
  auto older = install("0.3.0");
  ASSERT_FALSE(older.ok);
  EXPECT_EQ(older.fault(), "Varlo 0.4.0 is installed, which is newer than this release's 0.3.0; nothing was changed");
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.4.0");
  EXPECT_FALSE(there(root / "versions/0.3.0"));
}

TEST_F(FirstInstallTest, ALinkSomethingElseMadeIsLeftAlone) {
  fs::create_directories(link().parent_path());
  // A regular file at the link's place is not the installer's, so it is kept and the run still
  // succeeds.
  write_file(link(), "#!/bin/sh\n");
  auto installed = install("0.3.0");
  ASSERT_TRUE(installed.ok) << installed.fault();
  EXPECT_EQ(read_file(link()), "#!/bin/sh\n");
  EXPECT_TRUE(told(installed.said, "Left " + link().string() + " as it is"));
}

TEST_F(FirstInstallTest, RemovalTakesBackWhatTheInstallAndTheLoginSwitchMadeAndKeepsTheData) {
  ASSERT_TRUE(install("0.3.0").ok);
  ASSERT_TRUE(install("0.4.0").ok);
  // What the app writes: its login entry, its settings and web storage.
  ASSERT_TRUE(core::desktop::Autostart("Varlo", login_entry(), program(), {"--hidden"}).enable());
  fs::create_directories(places.config_home / "io.varlohq.varlo");
  write_file(places.config_home / "io.varlohq.varlo/settings.json", "{}");
  fs::create_directories(places.data_home / "io.varlohq.varlo/storage");

  auto removed = remove();
  ASSERT_TRUE(removed.ok) << removed.fault();
  for (const fs::path& path : {entry(), link(), login_entry(), icon("48x48/apps/io.varlohq.varlo.png"),
                               icon("scalable/apps/io.varlohq.varlo.svg"), root})
    EXPECT_FALSE(there(path)) << path;
  EXPECT_TRUE(fs::is_regular_file(places.config_home / "io.varlohq.varlo/settings.json"));
  EXPECT_TRUE(fs::is_directory(places.data_home / "io.varlohq.varlo/storage"));
  EXPECT_TRUE(told(removed.said, "Kept your settings and data in " + (places.config_home / IDENTIFIER).string() +
                                     " and " + (places.data_home / IDENTIFIER).string()))
      << ::testing::PrintToString(removed.said);
}

TEST_F(FirstInstallTest, RemovalLeavesFilesOfTheSameNameThatSomethingElseWrote) {
  ASSERT_TRUE(install("0.3.0").ok);
  // A foreign entry, login entry, icon and link are written under the same names. Removal must
  // recognize each as not its own and leave it.
  const std::string foreign_entry = "[Desktop Entry]\nType=Application\nName=Varlo\nExec=/usr/bin/varlo-desktop\n";
  write_file(entry(), foreign_entry);
  ASSERT_TRUE(core::desktop::Autostart("Varlo", login_entry(), "/opt/varlo/bin/varlo-desktop", {"--hidden"}).enable());
  write_file(icon("48x48/apps/io.varlohq.varlo.png"), "another icon");
  ASSERT_TRUE(fs::exists(icon("scalable/apps/io.varlohq.varlo.svg")));
  fs::remove(link());
  fs::create_symlink("/opt/varlo/bin/varlo-desktop", link());

  auto removed = remove();
  ASSERT_TRUE(removed.ok) << removed.fault();
  EXPECT_EQ(read_file(entry()), foreign_entry);
  EXPECT_TRUE(there(login_entry()));
  EXPECT_EQ(read_file(icon("48x48/apps/io.varlohq.varlo.png")), "another icon");
  EXPECT_EQ(fs::read_symlink(link()), "/opt/varlo/bin/varlo-desktop");
  // The scalable icon still holds the install's content, so it is removed.
  EXPECT_FALSE(there(icon("scalable/apps/io.varlohq.varlo.svg"))) << "the install's own icon goes";
  EXPECT_FALSE(there(root));
  EXPECT_TRUE(told(removed.said, "Left " + entry().string() + " as it is"));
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
  // The third tree is ~/.local, which contains the root itself, so the install must not pick up
  // its own root while copying.
  const Case cases[] = {
      {"an unpacked release", home.root() / "release", false, false},
      {"a prefix that holds other programs", home.root() / "opt", true, true},
      {"~/.local, which holds the root itself", home.root() / ".local", true, false},
  };
  for (const Case& c : cases) {
    // Root and link are cleared so each case is a first install.
    fs::remove_all(root);
    fs::remove(link());
    release("0.3.0", c.tree);
    if (c.with_foreign_files) {
      for (const fs::path& file : foreign) {
        fs::create_directories((c.tree / file).parent_path());
        write_file(c.tree / file, "another program's");
      }
    }
    // A bin/varlo in the tree is picked up even though no daemon argument is given.
    if (c.with_daemon) testing::copy_program("true", c.tree / "bin/varlo");

    auto installed = install_from(c.tree, "0.3.0");
    ASSERT_TRUE(installed.ok) << c.name << ": " << installed.fault();
    std::vector<fs::path> expected = release_files(IDENTIFIER);
    if (c.with_daemon) expected.emplace_back("bin/varlo");
    std::ranges::sort(expected);
    // The installed version holds exactly the release files, plus bin/varlo when the tree had one.
    EXPECT_EQ(files_under(root / "versions/0.3.0"), expected) << c.name;
    if (c.with_foreign_files) {
      for (const fs::path& file : foreign)
        EXPECT_EQ(read_file(c.tree / file), "another program's") << c.name << ": " << file;
    }
  }
}

TEST_F(FirstInstallTest, ATreeWithoutAReleaseFileIsRefusedBeforeAnythingIsWritten) {
  // Each release file is removed in turn from a fresh tree. The refusal must name it, suggest
  // unpacking the archive, and create no data folder or link.
  for (const fs::path& missing : release_files(IDENTIFIER)) {
    const fs::path tree = release("0.3.0");
    fs::remove(tree / missing);
    auto installed = install_from(tree, "0.3.0");
    ASSERT_FALSE(installed.ok) << missing;
    EXPECT_TRUE(installed.fault().starts_with(tree.string() + " is not an unpacked release: it has no " +
                                              missing.string() + "; nothing was written."))
        << installed.fault();
    EXPECT_NE(installed.fault().find("tar -xzf varlo-desktop-0.3.0-linux-x86_64.tar.gz"), std::string::npos)
        << "what to run instead: " << installed.fault();
    EXPECT_FALSE(there(places.data_home)) << missing;
    EXPECT_FALSE(there(link())) << missing;
  }
}

TEST_F(FirstInstallTest, AnInstallerThatWaitedForARemovalStopsAndWritesNothing) {
  // The update's installer: a signed package of 0.4.0, and an app that has ended already.
  const fs::path package = home.root() / "package/package.tar.gz";
  const std::string key = core::testing::public_key_of("test");
  // `true` is started and reaped, so its pid names a process that has already ended, and the
  // update installer does not wait on a running app.
  auto ended = core::spawn_quiet(*core::find_on_path("true"), {});
  ASSERT_TRUE(ended);
  ::waitpid(*ended, nullptr, 0);

  // Guards install_lines, which the installer thread writes while the polling below reads it.
  std::mutex mutex;
  std::vector<std::string> install_lines;
  Ran installed;
  struct Case {
    const char* name;
    std::function<bool()> run;    // whether it installed
    std::function<bool()> waits;  // whether it says it waits for the lock
  };
  // Both kinds of installer must wait for the removal's lock, then stop without writing anything,
  // because the root they waited for is gone.
  const Case cases[] = {
      {"--install",
       [&] {
         installed = install_from(release("0.4.0"), "0.4.0", std::nullopt, [&](std::string_view line) {
           std::lock_guard lock(mutex);
           install_lines.emplace_back(line);
         });
         return installed.ok;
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
    // Each case installs 0.3.0 again, since the previous case's removal took it away.
    ASSERT_TRUE(install("0.3.0").ok) << c.name;
    std::thread installer;
    std::optional<bool> ran;
    bool waited = false;
    // The installer starts at the removal's first said line, and the removal is held in this
    // callback until the installer says it waits. Later lines return at once because the thread is
    // already joinable.
    auto removed = remove([&](std::string_view line) {
      // From its first line on the removal holds the lock: the installer arrives now and waits for it.
      if (installer.joinable() || line.starts_with("another install runs on")) return;
      installer = std::thread([&] { ran = c.run(); });
      waited = core::testing::eventually(c.waits);
    });
    // Joined only after remove returns, since the installer can only finish once the removal has
    // released the lock.
    if (installer.joinable()) installer.join();
    ASSERT_TRUE(removed.ok) << c.name << ": " << removed.fault();
    EXPECT_TRUE(waited) << c.name;
    // ran holding false means the installer did run and reported failure.
    EXPECT_EQ(ran, false) << c.name;
    for (const fs::path& path : {root, entry(), link(), icon("48x48/apps/io.varlohq.varlo.png")})
      EXPECT_FALSE(there(path)) << c.name << ": " << path;
  }
  // `installed` holds the --install case's result, set on the installer thread.
  ASSERT_FALSE(installed.ok);
  EXPECT_EQ(installed.fault(), root.string() + " was removed while this run waited for it; nothing was written");
}

TEST_F(FirstInstallTest, ARemovalThatWaitedForAnInstallTakesBackWhatItMade) {
  ASSERT_TRUE(install("0.3.0").ok);
  std::mutex mutex;
  std::vector<std::string> removal_lines;
  Ran removed;
  std::thread removal;
  bool waited = false;
  auto installed = install_from(release("0.4.0"), "0.4.0", std::nullopt, [&](std::string_view line) {
    // The version is in place and the desktop files are still to come: the removal arrives now and waits.
    if (removal.joinable() || !line.starts_with("Installed Varlo")) return;
    // Started from inside the install's say callback, so the install stays paused while the
    // removal starts and finds the lock held.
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
  // The install finishes first. The removal that waited must then take both the version and the
  // desktop files written after the pause.
  ASSERT_TRUE(installed.ok) << installed.fault();
  ASSERT_TRUE(removed.ok) << removed.fault();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(told(removed.said, "Removed " + root.string())) << ::testing::PrintToString(removed.said);
  for (const fs::path& path : {root, entry(), link(), icon("48x48/apps/io.varlohq.varlo.png")})
    EXPECT_FALSE(there(path)) << path;
}

TEST_F(FirstInstallTest, AVersionsFolderThatIsALinkStopsTheInstallBeforeItWrites) {
  ASSERT_TRUE(install("0.3.0").ok);
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::rename(root / "versions", elsewhere);
  // versions is replaced by a link to the real folder. Writing through it would change files
  // outside the root.
  fs::create_directory_symlink(elsewhere, root / "versions");
  fs::remove(entry());
  const std::vector<fs::path> kept = files_under(elsewhere);
  const fs::path daemon = home.root() / "varlo";
  testing::copy_program("true", daemon);
  // A newer version, and the installed one with the daemon's program it lacks.
  for (const char* version : {"0.4.0", "0.3.0"}) {
    auto installed = install(version, daemon);
    ASSERT_FALSE(installed.ok) << version;
    EXPECT_EQ(installed.fault(),
              (root / "versions").string() + " is a link, not the installer's folder of versions; nothing was written");
  }
  // The folder the link leads to is unchanged, and the removed entry is not written again.
  EXPECT_EQ(files_under(elsewhere), kept);
  EXPECT_FALSE(there(entry()));
}

TEST_F(FirstInstallTest, AReleaseTreeThatFailsACheckIsRefusedBeforeAnythingIsWritten) {
  const fs::path folder = home.root() / "a-folder";
  fs::create_directories(folder);
  struct Case {
    const char* name;
    std::function<void(const fs::path& tree)> spoil;
    std::optional<fs::path> daemon;
    std::string refusal;
  };
  // Each case spoils one check. A single refusal must follow, with no data folder and no link
  // made.
  const Case cases[] = {
      {"a program that is not executable",
       [](const fs::path& tree) { fs::permissions(tree / "bin/varlo-desktop", fs::perms::owner_read); }, std::nullopt,
       "the release tree's bin/varlo-desktop is not executable; nothing was written"},
      {"a script in a program's place",
       [](const fs::path& tree) { write_file(tree / "bin/varlo-desktop-update", "#!/bin/sh\nexit 0\n"); }, std::nullopt,
       "the release tree's bin/varlo-desktop-update is not a program for Linux on x86-64; nothing was written"},
      {"an entry without Exec",
       [](const fs::path& tree) {
         write_file(tree / "share/applications/io.varlohq.varlo.desktop", "[Desktop Entry]\nType=Application\n");
       },
       std::nullopt,
       "the release tree's share/applications/io.varlohq.varlo.desktop has no Exec line; nothing was written"},
      {"an icon over the bound",
       [](const fs::path& tree) {
         // One byte over MAX_ENTRY_BYTES; the refusal states the bound in bytes.
         write_file(tree / "share/icons/hicolor/48x48/apps/io.varlohq.varlo.png",
                    std::string(MAX_ENTRY_BYTES + 1, 'p'));
       },
       std::nullopt,
       "the release tree's share/icons/hicolor/48x48/apps/io.varlohq.varlo.png is larger than 1048576 bytes; nothing "
       "was written"},
      {"--varlo naming a folder", [](const fs::path&) {}, folder,
       "--varlo: " + folder.string() + " is not a file this installer can read; nothing was written"},
  };
  for (const Case& c : cases) {
    // Each case gets its own tree, named after the case, so a spoiled file cannot carry into the
    // next case.
    const fs::path tree = release("0.3.0", home.root() / "tree" / c.name);
    c.spoil(tree);
    auto installed = install_from(tree, "0.3.0", c.daemon);
    ASSERT_FALSE(installed.ok) << c.name;
    EXPECT_EQ(installed.faults, std::vector<std::string>{c.refusal}) << c.name;
    EXPECT_FALSE(there(places.data_home)) << c.name;
    EXPECT_FALSE(there(link())) << c.name;
  }
}

TEST_F(FirstInstallTest, ACurrentThatIsNoLinkIsRefusedBeforeAnythingIsWrittenAndKept) {
  ASSERT_TRUE(install("0.3.0").ok);
  fs::remove(entry());
  fs::remove(link());
  // `current` becomes a real folder holding a file of its own.
  fs::remove(root / "current");
  fs::create_directory(root / "current");
  write_file(root / "current/mine", "kept");
  for (const char* version : {"0.4.0", "0.3.0"}) {
    auto installed = install(version);
    ASSERT_FALSE(installed.ok) << version;
    // The refusal tells the person to move the folder themselves. The folder's file and the
    // installed version stay as they were.
    EXPECT_EQ(installed.fault(), (root / "current").string() +
                                     " is a folder, not the installer's link to the version in use; nothing was "
                                     "written. Move it out of " +
                                     root.string() + " by hand, then run this again");
  }
  EXPECT_EQ(read_file(root / "current/mine"), "kept");
  EXPECT_EQ(files_under(root / "versions/0.3.0"), files_under(release("0.3.0")));
  EXPECT_FALSE(there(entry()));
  EXPECT_FALSE(there(link()));
}

TEST_F(FirstInstallTest, ADesktopFileThatCannotBeWrittenFailsTheRunAndTheOthersAreStillWritten) {
  // A folder where the entry goes: no entry can be put there.
  fs::create_directories(entry() / "taken");
  for (const char* step : {"a first install", "the same version again"}) {
    auto installed = install("0.3.0");
    ASSERT_FALSE(installed.ok) << step;
    // Exactly one fault, for the entry. The icons and the link are still written, both on a first
    // install and on a repeat of the same version.
    ASSERT_EQ(installed.faults.size(), 1u) << step << ": " << installed.fault();
    EXPECT_TRUE(installed.faults[0].starts_with("Could not write the desktop entry " + entry().string() + ": "))
        << step << ": " << installed.fault();
    EXPECT_FALSE(told(installed.said, "Wrote the desktop entry")) << step;
    EXPECT_TRUE(told(installed.said, "icons under " + (places.data_home / "icons/hicolor").string())) << step;
    EXPECT_EQ(fs::read_symlink(link()), program()) << step;
  }
  fs::remove_all(entry());
  auto again = install("0.3.0");
  ASSERT_TRUE(again.ok) << again.fault();
  // The first said line shows the version was found installed, so only the desktop files were
  // written.
  EXPECT_EQ(again.said.front(), "Varlo 0.3.0 is installed already in " + root.string());
  expect_whole_install("0.3.0", "once the entry can be written");
}

TEST_F(FirstInstallTest, AHomeSpelledAnyWayIsTakenBackWhole) {
  // The person's home is `real`; `via` leads to it.
  const fs::path real = home.root() / "h";
  const fs::path via = home.root() / "via";
  // `via` leads to the real home, giving one of the spellings below.
  fs::create_directory_symlink(real, via);
  struct Case {
    const char* name;
    std::string home;
    std::optional<std::string> data_home;  // none: under the home
  };
  const std::string top = home.root().string();
  const Case cases[] = {
      {"a /./ in the home", top + "/./h", std::nullopt},
      {"a // in the home", top + "//h", std::nullopt},
      {"a /../ in the data folder", real.string(), real.string() + "/.local/../.local/share"},
      {"a home reached through a link", via.string(), std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove_all(real);
    fs::create_directories(real);
    // A nullopt value unsets the variable, so XDG_CONFIG_HOME, and XDG_DATA_HOME where none is
    // given, fall back to folders under HOME.
    home.set_env("HOME", c.home);
    home.set_env("XDG_DATA_HOME", c.data_home);
    home.set_env("XDG_CONFIG_HOME", std::nullopt);
    use_places();
    auto installed = install("0.3.0");
    ASSERT_TRUE(installed.ok) << c.name << ": " << installed.fault();
    // The login entry names the resolved program path, which differs in spelling from HOME.
    // Removal must still see it as its own, with no "Left" line.
    switch_login_on();
    auto removed = remove();
    ASSERT_TRUE(removed.ok) << c.name << ": " << removed.fault();
    EXPECT_FALSE(told(removed.said, "Left ")) << c.name << ": " << ::testing::PrintToString(removed.said);
    expect_nothing_left(c.name);
  }
}

TEST_F(FirstInstallTest, ARootThatIsALinkIsNotVarlosToWriteIntoOrMove) {
  ASSERT_TRUE(install("0.3.0").ok);
  const fs::path elsewhere = home.root() / "elsewhere";
  // The root is moved away and replaced by a link to it.
  fs::rename(root, elsewhere);
  fs::create_directory_symlink(elsewhere, root);
  const std::vector<fs::path> kept = files_under(elsewhere);
  const std::string refusal = root.string() +
                              " is a symbolic link, not a folder Varlo made; nothing was changed. Remove the link " +
                              root.string() + " by hand (what it leads to stays), then run this again";
  // Both an install and a removal must refuse with the same single fault and leave the link, its
  // contents, the entry and the PATH link as they were.
  for (const bool installs : {true, false}) {
    auto ran = installs ? install("0.4.0") : remove();
    ASSERT_FALSE(ran.ok) << installs;
    EXPECT_EQ(ran.faults, std::vector<std::string>{refusal});
    EXPECT_TRUE(fs::is_symlink(root));
    EXPECT_EQ(files_under(elsewhere), kept);
    EXPECT_TRUE(there(entry()));
    EXPECT_TRUE(there(link()));
  }
}

TEST_F(FirstInstallTest, ARemovalThatCannotMoveTheRootPutsEverythingBackAndFails) {
  ASSERT_TRUE(install("0.3.0").ok);
  switch_login_on();
  const fs::path files[] = {entry(), login_entry(), icon("48x48/apps/io.varlohq.varlo.png"),
                            icon("scalable/apps/io.varlohq.varlo.svg")};
  std::vector<std::string> before;
  for (const fs::path& file : files)
    before.push_back(read_file(file));
  // The root's folder takes no new name: the root cannot be moved aside.
  fs::permissions(places.data_home, fs::perms::owner_read | fs::perms::owner_exec);
  Ran removed;
  // Returns false when privileges that pass file permissions cannot be dropped. Running as root
  // without dropping them would let the rename succeed.
  const bool bound = testing::without_file_privileges([&] { removed = remove(); });
  // Restored before any assertion, so a failure does not leave the temporary home with data_home
  // locked.
  fs::permissions(places.data_home, fs::perms::owner_all);
  ASSERT_TRUE(bound) << "the test cannot drop the privileges that pass file permissions";
  ASSERT_FALSE(removed.ok);
  EXPECT_EQ(removed.faults, std::vector<std::string>{"Could not move " + root.string() +
                                                     " aside: Permission denied; nothing was removed"});
  EXPECT_FALSE(told(removed.said, "Removed ")) << ::testing::PrintToString(removed.said);
  // The desktop files taken before the failed move are back with their earlier content.
  for (std::size_t i = 0; i < std::size(files); ++i)
    EXPECT_EQ(read_file(files[i]), before[i]) << files[i];
  expect_whole_install("0.3.0", "put back");

  auto again = remove();
  ASSERT_TRUE(again.ok) << again.fault();
  expect_nothing_left("once the root can be moved");
}

TEST_F(FirstInstallTest, ARemovalThatCannotDeleteAllOfTheRootFailsAndTheNextRunFinishesIt) {
  ASSERT_TRUE(install("0.3.0").ok);
  // The bin folder is made unwritable, so deleting the program inside it fails after the root was
  // moved aside.
  fs::permissions(root / "versions/0.3.0/bin", fs::perms::owner_read | fs::perms::owner_exec);
  Ran removed;
  ASSERT_TRUE(testing::without_file_privileges([&] { removed = remove(); }))
      << "the test cannot drop the privileges that pass file permissions";
  ASSERT_FALSE(removed.ok);
  ASSERT_EQ(removed.faults.size(), 1u) << removed.fault();
  // The fault names the moved copy through its prefix, since the suffix is not known in advance.
  EXPECT_TRUE(removed.faults[0].starts_with("Could not remove all of " + root.string() + ", moved aside as " +
                                            (root.parent_path() / aside_prefix(root)).string()))
      << removed.fault();
  for (const fs::path& path : {root, entry(), link()})
    EXPECT_FALSE(there(path)) << path;
  const std::vector<fs::path> left = leftovers();
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  // Permissions are given back on the moved copy, so the next run can delete it.
  fs::permissions(left[0] / "versions/0.3.0/bin", fs::perms::owner_all);

  // A removal runs first and clears the leftover; an install then makes a whole new root.
  for (const bool installs : {false, true}) {
    auto next = installs ? install("0.3.0") : remove();
    ASSERT_TRUE(next.ok) << installs << ": " << next.fault();
    if (!installs) {
      EXPECT_TRUE(told(next.said, "Removed " + left[0].string() + ", left by an interrupted removal"));
      expect_nothing_left("the next removal");
    } else {
      expect_whole_install("0.3.0", "an install after it");
    }
  }
}

TEST_F(FirstInstallTest, ARemovalMovesTheRootAsideUnderANameNoOtherFolderHas) {
  ASSERT_TRUE(install("0.3.0").ok);
  // The name this process's id would give, taken by a folder that another removal still holds.
  const fs::path taken = root.parent_path() / (aside_prefix(root) + std::to_string(::getpid()));
  fs::create_directories(taken / "versions/0.2.0");
  write_file(taken / ".lock", "");
  // The lock stays held until the descriptor is closed after the removal.
  const int held = ::open((taken / ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto removed = remove();
  ::close(held);
  ASSERT_TRUE(removed.ok) << removed.fault();
  // The removal moved the root aside under another name and left the held folder with its
  // contents.
  EXPECT_TRUE(told(removed.said, "Left " + taken.string() + ": another run still holds it"));
  EXPECT_TRUE(fs::is_directory(taken / "versions/0.2.0"));
  for (const fs::path& path : {root, entry(), link()})
    EXPECT_FALSE(there(path)) << path;
}

TEST_F(FirstInstallTest, WhatInterruptedRunsLeftIsClearedByTheNextUnlessARunStillHoldsIt) {
  const fs::path outside = home.root() / "outside";
  for (const bool installs : {true, false}) {
    const char* next_run = installs ? "--install" : "--uninstall";
    // Each round starts from a home with no .local or .config, so the earlier round's files are
    // gone.
    fs::remove_all(home.root() / ".local");
    fs::remove_all(home.root() / ".config");
    ASSERT_TRUE(install("0.3.0").ok) << next_run;
    // Roots moved aside: one by an older removal (named after its process), one that a removal still deletes.
    const fs::path older = root.parent_path() / (aside_prefix(root) + "4242");
    // Both folders have a lock file, but only `held` is locked below. `older` must be cleared and
    // `held` kept.
    const fs::path held = root.parent_path() / (aside_prefix(root) + "Ab12Cd");
    for (const fs::path& moved : {older, held}) {
      fs::create_directories(moved / "versions/0.2.0/bin");
      write_file(moved / ".lock", "");
      write_file(moved / "versions/0.2.0/bin/varlo-desktop", "0.2.0");
    }
    // Links are never followed: one inside a leftover, one with a leftover's name.
    fs::create_directories(outside);
    write_file(outside / "kept", "kept");
    // A link inside a leftover, and a link with a leftover's name. Neither may be followed, so
    // `outside` keeps its file.
    fs::create_directory_symlink(outside, older / "elsewhere");
    const fs::path named_link = root.parent_path() / (aside_prefix(root) + "link");
    fs::create_directory_symlink(outside, named_link);
    // Desktop files moved aside by a removal, and half-written ones of an install.
    fs::create_directories(login_entry().parent_path());
    // Desktop files moved aside by a removal, and half-written ones from an install. The next run
    // must clear all of them.
    const fs::path scattered[] = {entry().parent_path() / (aside_prefix(entry()) + "Zx81Qa"),
                                  login_entry().parent_path() / (aside_prefix(login_entry()) + "Qq11Ww"),
                                  link().parent_path() / ".varlo-desktop.new",
                                  icon("48x48/apps/.io.varlohq.varlo.png.tmp-123")};
    for (const fs::path& file : scattered)
      write_file(file, "left");
    const int lock = ::open((held / ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    auto next = installs ? install("0.3.0") : remove();
    ::close(lock);
    ASSERT_TRUE(next.ok) << next_run << ": " << next.fault();
    EXPECT_FALSE(there(older)) << next_run;
    EXPECT_TRUE(told(next.said, "Removed " + older.string() + ", left by an interrupted removal")) << next_run;
    EXPECT_EQ(read_file(held / "versions/0.2.0/bin/varlo-desktop"), "0.2.0") << next_run;
    EXPECT_TRUE(told(next.said, "Left " + held.string() + ": another run still holds it")) << next_run;
    EXPECT_TRUE(fs::is_symlink(named_link)) << next_run;
    EXPECT_EQ(read_file(outside / "kept"), "kept") << next_run;
    for (const fs::path& file : scattered)
      EXPECT_FALSE(there(file)) << next_run << ": " << file;
    // The test clears the held folder and the named link itself, so the final checks see only what
    // the run left.
    fs::remove_all(held);
    fs::remove(named_link);
    if (installs)
      expect_whole_install("0.3.0", next_run);
    else
      expect_nothing_left(next_run);
  }
}

TEST_F(FirstInstallTest, AnInstallThatArrivesWhileARemovalDeletesNeitherWaitsNorLosesItsFiles) {
  ASSERT_TRUE(install("0.3.0").ok);
  const fs::path newer = release("0.4.0");
  Ran arrived;
  std::optional<Arrival> arrival;
  // Holding does nothing. While deleting, the root has been moved aside, so a new install finds
  // its lock free and must end without waiting.
  auto removed = remove_pausing([] {},
                                [&] {
                                  arrival.emplace([&] { arrived = install_from(newer, "0.4.0"); });
                                  EXPECT_TRUE(arrival->ended()) << "the install waited for the removal";
                                });
  // Resetting joins the arrival's thread before its result is read.
  arrival.reset();
  ASSERT_TRUE(removed.ok) << removed.fault();
  ASSERT_TRUE(arrived.ok) << arrived.fault();
  expect_whole_install("0.4.0", "the install that arrived");
}

TEST_F(FirstInstallTest, AnInstallerWaitingOnARemovedRootStopsBesideTheInstallThatMadeItAnew) {
  ASSERT_TRUE(install("0.3.0").ok);
  const fs::path newer = release("0.4.0");
  const fs::path fresh_tree = release("0.3.0", home.root() / "fresh");
  std::mutex mutex;
  std::vector<std::string> waiter_lines;
  Ran waited;
  Ran fresh;
  std::optional<Arrival> waiter;
  std::optional<Arrival> first_install;
  auto removed = remove_pausing(
      [&] {
        // Started while the removal holds the lock, so this install waits for it.
        waiter.emplace([&] {
          waited = install_from(newer, "0.4.0", std::nullopt, [&](std::string_view line) {
            std::lock_guard lock(mutex);
            waiter_lines.emplace_back(line);
          });
        });
        EXPECT_TRUE(core::testing::eventually([&] {
          std::lock_guard lock(mutex);
          return waits(waiter_lines);
        }));
      },
      [&] {
        // Once the root is moved aside, a fresh install makes it anew and finishes first.
        first_install.emplace([&] { fresh = install_from(fresh_tree, "0.3.0"); });
        EXPECT_TRUE(first_install->ended());
      });
  // Both threads are joined before their results are read.
  first_install.reset();
  waiter.reset();
  ASSERT_TRUE(removed.ok) << removed.fault();
  ASSERT_TRUE(fresh.ok) << fresh.fault();
  // The waiting install sees that its root was removed while it waited. It writes nothing, and the
  // fresh 0.3.0 stays whole.
  ASSERT_FALSE(waited.ok);
  EXPECT_EQ(waited.fault(), root.string() + " was removed while this run waited for it; nothing was written");
  EXPECT_FALSE(there(root / "versions/0.4.0"));
  expect_whole_install("0.3.0", "the install that made the root anew");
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
  // A path with a space, $, quotes and % checks that what exec_value writes reads back to the same
  // path.
  const fs::path odd = "/home/a b/$x/\"q\"/100%/varlo-desktop";
  EXPECT_EQ(exec_program("Exec=" + core::desktop::exec_value(odd, hidden) + "\n"), odd);
}

}  // namespace
}  // namespace varlo::installer
