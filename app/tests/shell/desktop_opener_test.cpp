/*
 * Drives DesktopOpener against a recorder program linked in as xdg-open, which writes one JSON
 * line per run to the file named by VARLO_DESKTOP_RECORD. Each test calls open_url or open_path.
 * runs() then drains the io_context, which reaps the child, and reads back what the recorder saw.
 * PATH holds only the fixture's bin folder, so no other xdg-open can be found.
 */
#include "core/shell/desktop_opener.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "support/temp_home.hpp"

namespace varlo::core::shell {
namespace {

namespace fs = std::filesystem;

// The opener with the tests' desktop recorder installed as xdg-open, first and alone on PATH.
class DesktopOpenerTest : public ::testing::Test {
 protected:
  DesktopOpenerTest() {
    fs::create_directories(bin_);
    fs::create_symlink(VARLO_DESKTOP_RECORDER_PATH, bin_ / "xdg-open");
    home_.set_env("PATH", bin_.string());
    home_.set_env("VARLO_DESKTOP_RECORD", record_.string());
  }

  // Each recorded run, as its JSON text; runs the reaper until every child is gone.
  std::vector<std::string> runs() {
    io_.run();
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  // home_ must be declared before bin_ and record_, which are built from its root. io_ must come
  // before opener_, which takes its executor. Reordering these members breaks initialisation.
  testing::TempHome home_;
  fs::path bin_ = home_.root() / "bin";
  fs::path record_ = home_.root() / "record.jsonl";
  boost::asio::io_context io_;
  DesktopOpener opener_{io_.get_executor()};
};

TEST_F(DesktopOpenerTest, StartsXdgOpenWithTheUrlOnNullStreamsAndNothingInherited) {
  // A descriptor of ours that is not close-on-exec must not reach the handler either.
  int leaky = ::open("/dev/null", O_RDONLY);
  // A result of 3 or more means the standard streams are in use, so this descriptor is an extra
  // one, open while the child starts. The recorder's empty inherited_fds shows the child did not
  // get it.
  ASSERT_GE(leaky, 3);
  auto opened = opener_.open_url("mailto:fence@example.com?subject=a%20b");
  ::close(leaky);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(runs(),
            std::vector<std::string>{R"({"program":"xdg-open","args":["mailto:fence@example.com?subject=a%20b"],)"
                                     R"("null_streams":[true,true,true],"inherited_fds":[]})"});
  // waitpid on -1 fails only when the process has no children at all, which proves the reaper
  // collected the opener's child.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // reaped: no child is left
}

TEST_F(DesktopOpenerTest, APathGoesAsAFileUrl) {
  const fs::path folder = home_.root() / "my logs";
  fs::create_directories(folder);
  ASSERT_TRUE(opener_.open_path(folder));
  auto lines = runs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("args":[")" + file_url(folder) + R"("])"), std::string::npos) << lines[0];
  EXPECT_NE(file_url(folder).find("/my%20logs"), std::string::npos);
}

TEST_F(DesktopOpenerTest, RefusesWhatIsNoUrlOrNoUsablePathWithoutStartingAnything) {
  struct Case {
    std::string url;
    std::string error;
  };
  // The refused inputs are an empty string, text with no scheme, a dash-led string, and a scheme
  // that starts with a digit or holds "_". The rest are a scheme with nothing after it and a space
  // or newline inside. Each error repeats the input after "not a URL: ".
  for (const auto& c : {
           Case{"", "not a URL: "},
           Case{"example.com", "not a URL: example.com"},
           Case{"--help", "not a URL: --help"},
           Case{"-x:y", "not a URL: -x:y"},
           Case{"1http://a", "not a URL: 1http://a"},
           Case{"https:", "not a URL: https:"},
           Case{"https://a b", "not a URL: https://a b"},
           Case{"https://a\nb", "not a URL: https://a\nb"},
           Case{"ht_tp://a", "not a URL: ht_tp://a"},
       }) {
    auto opened = opener_.open_url(c.url);
    ASSERT_FALSE(opened) << c.url;
    EXPECT_EQ(opened.error(), c.error);
  }
  EXPECT_EQ(opener_.open_path("relative/path").error(), "not an absolute path: relative/path");
  const fs::path missing = home_.root() / "missing";
  EXPECT_EQ(opener_.open_path(missing).error(), missing.string() + ": no such file or folder");
  // No recorded lines means no refused input started a process.
  EXPECT_TRUE(runs().empty());
}

TEST_F(DesktopOpenerTest, WithoutXdgOpenOnPathItSaysSo) {
  // The only named folder does not exist and the other two entries are empty, so xdg-open cannot
  // be found.
  home_.set_env("PATH", (home_.root() / "empty").string() + "::");
  auto opened = opener_.open_url("https://example.com/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "xdg-open was not found on PATH");
}

TEST(FileUrl, EncodesEveryByteButTheUnreservedOnesAndSlashes) {
  struct Case {
    fs::path path;
    std::string url;
  };
  for (const auto& c : {
           // Spaces, "#", "?" and "%" become %20, %23, %3F and %25. Each byte of a multi-byte
           // character is encoded on its own in upper-case hex, while "~", "_", "-" and "." are
           // kept.
           Case{"/home/dev/varlo/logs", "file:///home/dev/varlo/logs"},
           Case{"/a b/c#d?e%f", "file:///a%20b/c%23d%3Fe%25f"},
           Case{"/Donn\xc3\xa9"
                "es/~x_y-z.1",
                "file:///Donn%C3%A9es/~x_y-z.1"},
       })
    EXPECT_EQ(file_url(c.path), c.url) << c.path;
}

}  // namespace
}  // namespace varlo::core::shell
