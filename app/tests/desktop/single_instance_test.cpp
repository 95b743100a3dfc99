#include "core/desktop/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/temp_home.hpp"

namespace varlo::core::desktop {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, TheFolderIsTheUsersAloneUnderTheRuntimeFolder) {
  testing::TempHome home;

  auto folder = instance_folder("dev.varlo.test");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, home.root() / "run/dev.varlo.test");
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A wider mode left by someone is narrowed; a link in the folder's place is refused.
  ::chmod(folder->c_str(), 0755);
  ASSERT_TRUE(instance_folder("dev.varlo.test"));
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::create_directories(home.root() / "elsewhere");
  fs::create_directory_symlink(home.root() / "elsewhere", home.root() / "run/linked");
  EXPECT_FALSE(instance_folder("linked"));
}

// A runtime folder the XDG rules do not allow is not used; the fallback is the user's own state folder, never a
// predictable name in the temporary folder that another user could take first.
TEST(SingleInstance, AnUnfitRuntimeFolderFallsBackToTheStateFolder) {
  struct Case {
    std::string what;
    std::function<void(testing::TempHome&)> arrange;
  };
  const Case cases[] = {
      {"unset", [](testing::TempHome& home) { home.set_env("XDG_RUNTIME_DIR", std::nullopt); }},
      {"empty", [](testing::TempHome& home) { home.set_env("XDG_RUNTIME_DIR", ""); }},
      {"relative",
       [](testing::TempHome& home) {
         fs::current_path(home.root());
         home.set_env("XDG_RUNTIME_DIR", "run");
       }},
      {"missing", [](testing::TempHome& home) { fs::remove(home.root() / "run"); }},
      {"open to others", [](testing::TempHome& home) { ::chmod((home.root() / "run").c_str(), 0755); }},
      {"a link",
       [](testing::TempHome& home) {
         fs::create_directory_symlink(home.root() / "run", home.root() / "run-link");
         home.set_env("XDG_RUNTIME_DIR", (home.root() / "run-link").string());
       }},
      {"another user's",
       [](testing::TempHome& home) {
         if (::getuid() == 0)
           ASSERT_EQ(::chown((home.root() / "run").c_str(), 65534, 65534), 0);
         else
           home.set_env("XDG_RUNTIME_DIR", "/");  // root's own folder
       }},
  };
  const fs::path cwd = fs::current_path();
  for (const auto& c : cases) {
    testing::TempHome home;
    c.arrange(home);
    auto folder = instance_folder("dev.varlo.test");
    fs::current_path(cwd);
    ASSERT_TRUE(folder) << c.what << ": " << folder.error();
    EXPECT_EQ(*folder, home.root() / ".local/state/dev.varlo.test") << c.what;
  }
}
TEST(SingleInstance, OneHolderOfTheLockAtATime) {
  testing::TempHome home;
  fs::path file = home.root() / "instance.lock";
  auto first = InstanceLock::try_acquire(file);
  ASSERT_TRUE(first && *first);
  auto second = InstanceLock::try_acquire(file);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second) << "held by the first";
  first->reset();
  auto third = InstanceLock::try_acquire(file);
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third) << "free once the first let go";
}

TEST(SingleInstance, TheHandOverIsOneLineOfJson) {
  Handover handover{{"/opt/varlo/varlo-desktop", "--hidden", "line\nbreak"}, "/home/me"};
  std::string line = handover_line(handover);
  EXPECT_EQ(line, "{\"args\":[\"/opt/varlo/varlo-desktop\",\"--hidden\",\"line\\nbreak\"],\"cwd\":\"/home/me\"}\n");
  line.pop_back();
  EXPECT_EQ(parse_handover(line), handover);
  for (std::string_view bad : {"", "{}", "{\"args\":\"x\",\"cwd\":\"/\"}", "[", "{\"args\":[],\"cwd\":5}"})
    EXPECT_FALSE(parse_handover(bad)) << bad;
}

TEST(SingleInstance, APeerOfTheSameUserIsRecognised) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(peer_is_same_user(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(peer_is_same_user(-1));
}

}  // namespace
}  // namespace varlo::core::desktop
