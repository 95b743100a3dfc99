/*
 * Tests moving application data from folders named LEGACY_IDENTIFIER to folders named by the
 * current identifier, under each base folder. legacy_base_folders picks the bases from
 * XDG_DATA_HOME, XDG_CONFIG_HOME and HOME. migrate_legacy_data moves within each base and writes
 * each failure to the stream it is given. move_if_absent performs one move. The tests arrange real
 * folders and links in a temporary home and then check what exists afterwards.
 */
#include "core/shell/legacy_data.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "support/temp_home.hpp"

namespace varlo::core::shell {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

constexpr std::string_view CURRENT = "dev.varlo.desktop";

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LegacyDataTest : ::testing::Test {
  TempHome home;
  // These two paths are the bases derived from HOME when no XDG value applies, as the "defaults
  // under HOME" case shows.
  fs::path local = home.root() / ".local/share";
  fs::path roaming = home.root() / ".config";

  // Runs the move and answers what it wrote to its error stream.
  std::string migrate(std::string_view identifier = CURRENT) {
    std::ostringstream errors;
    migrate_legacy_data(identifier, errors);
    return errors.str();
  }
};

TEST_F(LegacyDataTest, BaseFoldersComeFromXdgOrHomeSortedOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> data;
    std::optional<std::string> config;
    std::optional<std::string> home_folder;
    std::vector<fs::path> expected;
  };
  // A relative or empty XDG value falls back to the HOME default. The list comes back sorted, so
  // "/x/config" precedes "/x/data". A trailing slash does not add a second entry. With no HOME and
  // no XDG values the list is empty.
  const Case cases[] = {
      {"both set", "/x/data", "/x/config", "/h", {"/x/config", "/x/data"}},
      {"defaults under HOME", std::nullopt, std::nullopt, "/h", {"/h/.config", "/h/.local/share"}},
      {"empty values take the default", "", "", "/h", {"/h/.config", "/h/.local/share"}},
      {"relative values are ignored", "rel/data", "/x/config", "/h", {"/h/.local/share", "/x/config"}},
      {"the same folder once", "/x/same", "/x/same/", "/h", {"/x/same"}},
      {"nothing to name", std::nullopt, std::nullopt, std::nullopt, {}},
      {"one without HOME", "/x/data", std::nullopt, std::nullopt, {"/x/data"}},
  };
  // Every case sets all three variables, so no value carries over from an earlier case.
  for (const auto& c : cases) {
    home.set_env("XDG_DATA_HOME", c.data);
    home.set_env("XDG_CONFIG_HOME", c.config);
    home.set_env("HOME", c.home_folder);
    EXPECT_EQ(legacy_base_folders(), c.expected) << c.name;
  }
}

TEST_F(LegacyDataTest, MovesWhereThereIsSomethingToMove) {
  const fs::path legacy_local = local / LEGACY_IDENTIFIER;
  const fs::path legacy_roaming = roaming / LEGACY_IDENTIFIER;
  const fs::path current_local = local / CURRENT;
  const fs::path current_roaming = roaming / CURRENT;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> check;
  };
  // A move happens only when the legacy name is a folder, or a link to one, and the current name
  // is wholly absent. Any file or link at the current name blocks the move, even a dangling link.
  // A legacy file or dangling link stays where it is. None of these cases counts as a failure.
  const Case cases[] = {
      {"no legacy folder anywhere", [] {},
       [&] {
         EXPECT_FALSE(fs::exists(current_local));
         EXPECT_FALSE(fs::exists(current_roaming));
       }},
      {"legacy under roaming only", [&] { write_file(legacy_roaming / "settings.json", "{}"); },
       [&] {
         EXPECT_EQ(read_file(current_roaming / "settings.json"), "{}");
         EXPECT_FALSE(fs::exists(legacy_roaming));
         EXPECT_FALSE(fs::exists(current_local));
       }},
      {"legacy under both",
       [&] {
         write_file(legacy_local / "cache.db", "local");
         write_file(legacy_roaming / "settings.json", "roaming");
       },
       [&] {
         EXPECT_EQ(read_file(current_local / "cache.db"), "local");
         EXPECT_EQ(read_file(current_roaming / "settings.json"), "roaming");
       }},
      {"current folder already there",
       [&] {
         write_file(legacy_roaming / "settings.json", "old");
         write_file(current_roaming / "settings.json", "new");
       },
       [&] {
         EXPECT_EQ(read_file(legacy_roaming / "settings.json"), "old");
         EXPECT_EQ(read_file(current_roaming / "settings.json"), "new");
       }},
      {"current name held by a file",
       [&] {
         write_file(legacy_roaming / "settings.json", "old");
         write_file(current_roaming, "a file");
       },
       [&] {
         EXPECT_TRUE(fs::is_directory(legacy_roaming));
         EXPECT_EQ(read_file(current_roaming), "a file");
       }},
      {"current name held by a dangling link",
       [&] {
         write_file(legacy_roaming / "settings.json", "old");
         fs::create_symlink(home.root() / "nowhere", current_roaming);
       },
       [&] {
         EXPECT_TRUE(fs::is_directory(legacy_roaming));
         EXPECT_TRUE(fs::is_symlink(current_roaming));
         // Nothing was created at the link's target, so the move did not follow the link to make
         // room.
         EXPECT_FALSE(fs::exists(home.root() / "nowhere"));
       }},
      {"legacy name is a file", [&] { write_file(legacy_roaming, "a file"); },
       [&] {
         EXPECT_EQ(read_file(legacy_roaming), "a file");
         EXPECT_FALSE(fs::exists(current_roaming));
       }},
      {"legacy name is a dangling link",
       [&] {
         fs::create_directories(roaming);
         fs::create_symlink(home.root() / "nowhere", legacy_roaming);
       },
       [&] {
         EXPECT_TRUE(fs::is_symlink(legacy_roaming));
         EXPECT_FALSE(fs::exists(fs::symlink_status(current_roaming)));
       }},
      {"legacy name links to a folder: the link moves",
       [&] {
         write_file(home.root() / "elsewhere/settings.json", "linked");
         fs::create_directories(roaming);
         fs::create_symlink(home.root() / "elsewhere", legacy_roaming);
       },
       [&] {
         // The link itself is renamed, so the current name still reaches the folder it pointed to.
         EXPECT_TRUE(fs::is_symlink(current_roaming));
         EXPECT_EQ(read_file(current_roaming / "settings.json"), "linked");
         EXPECT_FALSE(fs::exists(fs::symlink_status(legacy_roaming)));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both bases are cleared before each arrange step, so no case sees another's files.
    fs::remove_all(local);
    fs::remove_all(roaming);
    c.arrange();
    EXPECT_EQ(migrate(), "");
    c.check();
  }
}

TEST_F(LegacyDataTest, ABaseThatDoesNotExistIsLeftAlone) {
  // The local base now points at a missing folder. The migration must neither create it nor skip
  // the roaming base.
  home.set_env("XDG_DATA_HOME", (home.root() / "missing").string());
  write_file(roaming / LEGACY_IDENTIFIER / "settings.json", "{}");
  EXPECT_EQ(migrate(), "");
  EXPECT_FALSE(fs::exists(home.root() / "missing"));
  EXPECT_TRUE(fs::exists(roaming / CURRENT / "settings.json"));
}

TEST_F(LegacyDataTest, TheLegacyIdentifierItselfMovesNothing) {
  write_file(roaming / LEGACY_IDENTIFIER / "settings.json", "{}");
  EXPECT_EQ(migrate(LEGACY_IDENTIFIER), "");
  EXPECT_EQ(read_file(roaming / LEGACY_IDENTIFIER / "settings.json"), "{}");
}

TEST_F(LegacyDataTest, EveryBaseIsTriedAndEachFailureReportedOnce) {
  write_file(local / LEGACY_IDENTIFIER / "a", "local");
  write_file(roaming / LEGACY_IDENTIFIER / "b", "roaming");
  const std::string too_long(300, 'x');  // a name no file system takes

  // Both bases are tried although the first fails, and each failure gets its own line. Roaming is
  // reported first, matching the sorted base order in which "/.config" precedes "/.local". Both
  // legacy folders keep their files.
  EXPECT_EQ(migrate(too_long), "could not move " + (roaming / LEGACY_IDENTIFIER).string() +
                                   ": File name too long\n"
                                   "could not move " +
                                   (local / LEGACY_IDENTIFIER).string() + ": File name too long\n");
  EXPECT_TRUE(fs::exists(local / LEGACY_IDENTIFIER / "a"));
  EXPECT_TRUE(fs::exists(roaming / LEGACY_IDENTIFIER / "b"));
}

TEST_F(LegacyDataTest, MoveIfAbsentCreatesTheParentAndReportsItsFailure) {
  write_file(home.root() / "source/file", "x");

  // The result holds true when the move happened, and missing parents of the target are created on
  // the way.
  auto moved = move_if_absent(home.root() / "source", home.root() / "new/parent/target");
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);
  EXPECT_EQ(read_file(home.root() / "new/parent/target/file"), "x");

  write_file(home.root() / "source2/file", "y");
  write_file(home.root() / "blocker", "a file where a folder should be");
  // A file named blocker stops the parent folder from being created, so the result is an error and
  // the source stays in place.
  auto failed = move_if_absent(home.root() / "source2", home.root() / "blocker/target");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(fs::exists(home.root() / "source2/file"));

  // A missing source is not an error: the result holds false.
  auto nothing = move_if_absent(home.root() / "absent", home.root() / "target");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

}  // namespace
}  // namespace varlo::core::shell
