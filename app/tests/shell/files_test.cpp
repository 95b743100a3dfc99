/*
 * Checks the file helpers on real files in a temporary home: atomic writes, private folder
 * creation and bounded reading.
 */
#include "core/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace varlo::core::files {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Files, AnAtomicWriteReplacesALinkNotItsTarget) {
  testing::TempHome home;
  fs::path target = home.root() / "elsewhere.txt";
  std::ofstream(target) << "keep";
  fs::path link = home.root() / "new/folder/state.json";
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);

  ASSERT_TRUE(write_atomically(link, "written"));

  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read(link), "written");
  EXPECT_EQ(read(target), "keep");
  // The folder holds only the written file, so the temporary used for the write did not stay.
  EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), {}), 1) << "no temporary file stays";
}

TEST(Files, AFailedWriteLeavesTheOldFile) {
  testing::TempHome home;
  // A name that fits, whose temporary file's name does not: the write fails at the file it was asked to replace.
  fs::path file = home.root() / std::string(240, 's');
  std::ofstream(file) << "old";

  EXPECT_FALSE(write_atomically(file, "new"));
  EXPECT_EQ(read(file), "old");
  for (const auto& entry : fs::directory_iterator(home.root()))
    EXPECT_EQ(entry.path().filename().native().find(".tmp-"), std::string::npos) << "a temporary file stayed";
}

TEST(Files, NewFoldersAreTheUsersAlone) {
  testing::TempHome home;
  ASSERT_TRUE(create_private_folders(home.root() / "a/b/c"));
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    struct stat info {};
    ASSERT_EQ(::stat((home.root() / folder).c_str(), &info), 0);
    // Every level created gets mode 0700, not just the last.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST(Files, ReadingIsBoundedAndOnlyOfRegularFiles) {
  testing::TempHome home;
  fs::path file = home.root() / "small";
  std::ofstream(file) << "12345";
  // The limit is inclusive: five bytes pass a limit of 5 and fail a limit of 4. A folder is
  // refused with invalid_argument and a missing file with no_such_file_or_directory.
  EXPECT_EQ(read_small_file(file, 5), "12345");
  EXPECT_EQ(read_small_file(file, 4).error(), std::errc::file_too_large);
  EXPECT_EQ(read_small_file(home.root(), 100).error(), std::errc::invalid_argument);
  EXPECT_EQ(read_small_file(home.root() / "missing", 100).error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace varlo::core::files
