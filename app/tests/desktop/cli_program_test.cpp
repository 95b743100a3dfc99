/*
 * Checks how the CLI program beside the desktop executable is found. It also checks what install,
 * status and uninstall answer on this platform and how the CLI records are written as JSON. The
 * table-driven lookup test rebuilds the app folder before each case and restores the working
 * folder after it, so no case sees what an earlier one made. Every failed lookup goes through one
 * helper that pins its code, message, hint and account.
 */
#include "core/desktop/cli_program.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/temp_home.hpp"

namespace varlo::core::desktop {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using varlo_rpc::ErrorCode;

// Every failed lookup must carry this message exactly; expect_not_found compares it byte for byte.
constexpr std::string_view NOT_FOUND_MESSAGE = "The bundled varlo binary was not found";

// Parent folders are made first so a case can put the file anywhere. No execute bit is set, which
// the "executable or not" case relies on.
void write_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
}

// ASSERT_FALSE returns at once when the lookup succeeded, so the error() reads below only run on a
// failure. `name` labels every message with its case.
void expect_not_found(const std::expected<fs::path, TunnelError>& lookup, const char* name) {
  ASSERT_FALSE(lookup) << name;
  EXPECT_EQ(lookup.error().code, ErrorCode::NotFound) << name;
  EXPECT_EQ(lookup.error().message, NOT_FOUND_MESSAGE) << name;
  EXPECT_TRUE(lookup.error().hint && !lookup.error().hint->empty()) << name;
  EXPECT_EQ(lookup.error().account, std::nullopt) << name;
}

// The executable itself is never created: the lookup only uses its folder, and `beside` is where
// the program must be.
struct CliProgramTest : ::testing::Test {
  TempHome home;
  fs::path app_folder = home.root() / "opt/varlo";
  fs::path executable = app_folder / "varlo-desktop";
  fs::path beside = app_folder / "varlo";
};

TEST_F(CliProgramTest, FindsOnlyARegularFileBesideTheExecutable) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool found;
  };
  // Only a regular file counts, whether reached directly or through a link. Folders, dangling
  // links and links to folders all fail.
  const Case cases[] = {
      {"missing", [] {}, false},
      {"a regular file, executable or not", [&] { write_file(beside); }, true},
      {"a folder of that name", [&] { fs::create_directories(beside); }, false},
      {"a link to a regular file",
       [&] {
         write_file(home.root() / "elsewhere/varlo-real");
         // The link is what the lookup returns, so the expected path below is the link's own path.
         fs::create_symlink(home.root() / "elsewhere/varlo-real", beside);
       },
       true},
      {"a link that leads nowhere", [&] { fs::create_symlink(home.root() / "nowhere", beside); }, false},
      {"a link to a folder",
       [&] {
         fs::create_directories(home.root() / "elsewhere/dir");
         fs::create_symlink(home.root() / "elsewhere/dir", beside);
       },
       false},
      {"only in the working folder and the home folder",
       [&] {
         // The program sits in the home root, which is also made the working folder, yet the
         // lookup must still fail. So it never searches the working folder or the home.
         write_file(home.root() / "varlo");
         fs::current_path(home.root());
       },
       false},
  };
  // Kept so the loop can undo the working-folder change that the last case makes.
  const fs::path working_folder = fs::current_path();
  for (const auto& c : cases) {
    // Both trees are cleared and the app folder made again, so every case starts from an empty app
    // folder.
    fs::remove_all(home.root() / "opt");
    fs::remove_all(home.root() / "elsewhere");
    fs::create_directories(app_folder);
    c.arrange();
    auto lookup = cli_program_path_beside(executable);
    if (c.found) {
      ASSERT_TRUE(lookup) << c.name;
      EXPECT_EQ(lookup->native(), app_folder.native() + "/varlo") << c.name;  // as built, not resolved
    } else {
      expect_not_found(lookup, c.name);
    }
    fs::current_path(working_folder);
  }
}

TEST_F(CliProgramTest, AnExecutableWithoutAFolderFindsNothing) {
  // A bare name has an empty parent path, so there is no folder to look in, and the lookup fails
  // the usual way.
  expect_not_found(cli_program_path_beside("varlo-desktop"), "bare name");
}

// Nothing is cached: each call reflects whether the file exists at that moment.
TEST_F(CliProgramTest, LooksAgainOnEveryCall) {
  fs::create_directories(app_folder);
  expect_not_found(cli_program_path_beside(executable), "before");
  write_file(beside);
  EXPECT_TRUE(cli_program_path_beside(executable));
  fs::remove(beside);
  expect_not_found(cli_program_path_beside(executable), "after removal");
}

TEST_F(CliProgramTest, InstallAnswersTheLookupErrorOrThatItIsUnsupported) {
  // A failed lookup is passed through unchanged. Once the program is present, the answer is a
  // usage error.
  auto missing = cli_install_after(cli_program_path_beside(executable));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), cli_program_path_beside(executable).error());

  write_file(beside);
  auto present = cli_install_after(cli_program_path_beside(executable));
  ASSERT_FALSE(present);
  EXPECT_EQ(json::to_json(present.error()),
            R"({"code":"usage","message":"Installing varlo on PATH is not supported on this platform yet"})");
}

// Uninstall succeeds rather than failing, and returns the same record that status gives.
TEST(CliCommands, StatusAndUninstallAnswerUnsupportedWithNullPaths) {
  const std::string expected = R"({"state":"unsupported","link":null,"target":null})";
  EXPECT_EQ(json::to_json(cli_status()), expected);
  auto removed = cli_uninstall();
  ASSERT_TRUE(removed);
  EXPECT_EQ(json::to_json(*removed), expected);
}

TEST(CliCommands, TheEditionIsDirect) {
  EXPECT_EQ(json::to_json(app_edition()), R"("direct")");
}

// Enumerators are written as snake_case strings.
TEST(CliRecords, WireNames) {
  EXPECT_EQ(json::to_json(CliState::Installed), R"("installed")");
  EXPECT_EQ(json::to_json(CliState::NotInstalled), R"("not_installed")");
  EXPECT_EQ(json::to_json(CliState::OtherBinary), R"("other_binary")");
  EXPECT_EQ(json::to_json(CliState::Unsupported), R"("unsupported")");
  EXPECT_EQ(json::to_json(Edition::AppStore), R"("app_store")");
}

TEST(CliRecords, PathsAreWrittenAsTextAndReadAsAbsentWhenNullOrMissing) {
  // Both paths are optional. The round trip must give back an equal record.
  CliInstall installed{CliState::Installed, "/usr/local/bin/varlo", "/opt/varlo/varlo"};
  const std::string text = R"({"state":"installed","link":"/usr/local/bin/varlo","target":"/opt/varlo/varlo"})";
  EXPECT_EQ(json::to_json(installed), text);
  EXPECT_EQ(json::from_json<CliInstall>(text), installed);

  const CliInstall bare{CliState::NotInstalled, std::nullopt, std::nullopt};
  // When reading, a null path and an absent key both come back as nullopt.
  for (const char* form : {R"({"state":"not_installed","link":null,"target":null})", R"({"state":"not_installed"})"})
    EXPECT_EQ(json::from_json<CliInstall>(form), bare) << form;
}

}  // namespace
}  // namespace varlo::core::desktop
