/*
 * Checks the saved window geometry. parse_window_state reads a JSON object of windows, skips the
 * excluded menubar and flags damage for anything it cannot read; damage in one entry drops only
 * that entry. window_state_text writes text that reads back the same. The file helpers find, save
 * and load the file under the app's config folder. A missing file loads as no damage, while a pipe
 * or an oversized file loads as damage.
 */
#include "core/shell/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/files.hpp"
#include "support/temp_home.hpp"

namespace varlo::core::shell {
namespace {

namespace fs = std::filesystem;
// The popover entry in the second case is dropped without counting as damage.
const std::vector<std::string> EXCLUDED{"menubar"};

// Builds one entry with the given x and width, so each case can vary just the member under test;
// the other members match main below.
std::string entry(std::string_view x, std::string_view width) {
  return "{\"x\":" + std::string(x) + ",\"y\":-20,\"width\":" + std::string(width) +
         ",\"height\":600,\"maximized\":true,\"fullscreen\":false,\"decorated\":false}";
}

TEST(WindowState, ReadsWholeEntriesAndFlagsDamage) {
  // The fields follow the entry's order: x, y, width, height, maximized, fullscreen, decorated.
  const SavedWindow main{-10, -20, 800, 600, true, false, false};
  struct Case {
    const char* name;
    std::string text;
    SavedWindows expected;
    bool damaged;
  };
  const Case cases[] = {
      {"one window", "{\"main\":" + entry("-10", "800") + "}", {{"main", main}}, false},
      {"the popover is left out",
       "{\"main\":" + entry("-10", "800") + ",\"menubar\":" + entry("1", "1") + "}",
       {{"main", main}},
       false},
      {"an empty object", "{}", {}, false},
      {"not JSON", "{\"main\":", {}, true},
      {"not an object", "[1,2]", {}, true},
      {"a member of the wrong kind", "{\"main\":" + entry("\"-10\"", "800") + "}", {}, true},
      {"a size beyond the limit", "{\"main\":" + entry("-10", "99999999") + "}", {}, true},
      {"a zero size", "{\"main\":" + entry("-10", "0") + "}", {}, true},
      {"a fraction", "{\"main\":" + entry("-10.5", "800") + "}", {}, true},
      {"a missing member", "{\"main\":{\"x\":1}}", {}, true},
      {"a hostile depth", std::string(100000, '['), {}, true},
      {"damage in one window keeps another",
       "{\"main\":" + entry("-10", "800") + ",\"other\":7}",
       {{"main", main}},
       true},
  };
  for (const auto& c : cases) {
    // Each case checks both results: the readable entries are kept, and damaged is set whenever
    // anything was rejected, including 100000 unclosed brackets.
    auto read = parse_window_state(c.text, EXCLUDED);
    EXPECT_EQ(read.windows, c.expected) << c.name;
    EXPECT_EQ(read.damaged, c.damaged) << c.name;
  }
}

TEST(WindowState, WrittenTextReadsBackTheSame) {
  // 32767 and -32767 are accepted at the edges, and 1 is the smallest size, since a width of 0
  // counts as damage above.
  SavedWindows windows{{"main", {-32767, 32767, 1, 32767, false, true, true}}};
  std::string text = window_state_text(windows);
  // Keys come out in alphabetical order, both for the windows and within each entry.
  EXPECT_EQ(text,
            "{\"main\":{\"decorated\":true,\"fullscreen\":true,\"height\":32767,\"maximized\":false,\"width\":1,"
            "\"x\":-32767,\"y\":32767}}");
  auto read = parse_window_state(text, EXCLUDED);
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(read.windows, windows);
}

TEST(WindowState, TheFileSitsInTheAppsConfigFolderAndIsReplacedWhole) {
  testing::TempHome home;
  auto path = window_state_path("dev.varlo.test");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, home.root() / ".config/dev.varlo.test/.window-state.json");

  // A missing file gives no windows and no damage.
  EXPECT_EQ(load_window_state(*path, EXCLUDED).damaged, false) << "a missing file is no damage";
  SavedWindows windows{{"main", {1, 2, 3, 4, false, false, true}}};
  ASSERT_TRUE(save_window_state(*path, windows));
  EXPECT_EQ(load_window_state(*path, EXCLUDED).windows, windows);
  struct stat info {};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &info), 0);
  // The folder is created with mode 0700 and the file is written 0600, both for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Neither a pipe nor an oversized file holds the read up; both count as damage and the next save replaces them.
  fs::remove(*path);
  ASSERT_EQ(::mkfifo(path->c_str(), 0600), 0);
  EXPECT_TRUE(load_window_state(*path, EXCLUDED).damaged);
  // Saving replaces the pipe with a regular file instead of writing into it.
  ASSERT_TRUE(save_window_state(*path, windows));
  EXPECT_TRUE(fs::is_regular_file(*path));
  // One byte more than WINDOW_STATE_LIMIT makes the load report damage.
  std::ofstream(*path) << std::string(WINDOW_STATE_LIMIT + 1, ' ');
  EXPECT_TRUE(load_window_state(*path, EXCLUDED).damaged);

  home.set_env("XDG_CONFIG_HOME", std::nullopt);
  home.set_env("HOME", std::nullopt);
  // With neither XDG_CONFIG_HOME nor HOME set there is no folder to use, so no path is returned.
  EXPECT_FALSE(window_state_path("dev.varlo.test"));
}

}  // namespace
}  // namespace varlo::core::shell
