/*
 * Tests the single-instance support for the desktop app. It covers where the per-user instance
 * folder is placed and the mode it must have, and the lock that lets one instance hold it at a
 * time. It also covers the one-line JSON hand-over a later launch sends, the reader that assembles
 * it from pieces under a size bound, and the same-user check on a socket peer. Every test works in
 * a temporary home, so environment changes and files end with it.
 */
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

  // The temporary home's runtime folder is its `run` folder, so the instance folder is expected
  // inside it.
  auto folder = instance_folder("dev.varlo.test");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, home.root() / "run/dev.varlo.test");
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits, which must give the owner alone read, write
  // and search.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A wider mode left by someone is narrowed; a link in the folder's place is refused.
  ::chmod(folder->c_str(), 0755);
  // Calling again on the widened folder succeeds and sets the mode back to 0700, rather than
  // refusing.
  ASSERT_TRUE(instance_folder("dev.varlo.test"));
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::create_directories(home.root() / "elsewhere");
  // `run/linked` is a link to a real folder, and instance_folder must refuse it rather than follow
  // it.
  fs::create_directory_symlink(home.root() / "elsewhere", home.root() / "run/linked");
  EXPECT_FALSE(instance_folder("linked"));
}

// A runtime folder the XDG rules do not allow is not used; the fallback is the user's own state folder, never a
// predictable name in the temporary folder that another user could take first.
TEST(SingleInstance, AnUnfitRuntimeFolderFallsBackToTheStateFolder) {
  // Each case spoils the runtime folder in one way. The expected result is always the same folder
  // under .local/state.
  struct Case {
    std::string what;
    std::function<void(testing::TempHome&)> arrange;
  };
  const Case cases[] = {
      {"unset", [](testing::TempHome& home) { home.set_env("XDG_RUNTIME_DIR", std::nullopt); }},
      {"empty", [](testing::TempHome& home) { home.set_env("XDG_RUNTIME_DIR", ""); }},
      {"relative",
       [](testing::TempHome& home) {
         // The working folder is made the home root, so the relative "run" would name the real
         // runtime folder; it is refused anyway.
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
         // Only root can give the folder to another uid. Otherwise the runtime folder is pointed
         // at one the running user does not own.
         if (::getuid() == 0)
           ASSERT_EQ(::chown((home.root() / "run").c_str(), 65534, 65534), 0);
         else
           home.set_env("XDG_RUNTIME_DIR", "/");  // root's own folder
       }},
  };
  // Restored right after the call and before any assertion, because an ASSERT returns at once and
  // would otherwise leave the relative case's working folder in place.
  const fs::path cwd = fs::current_path();
  for (const auto& c : cases) {
    // A fresh temporary home per case, so the spoiled runtime folder of one case is gone before
    // the next.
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
  // The outer result reports an error; the inner value is whether the lock was taken.
  auto first = InstanceLock::try_acquire(file);
  ASSERT_TRUE(first && *first);
  auto second = InstanceLock::try_acquire(file);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second) << "held by the first";
  // Resetting the held value releases the lock, which a later try_acquire can then take.
  first->reset();
  auto third = InstanceLock::try_acquire(file);
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third) << "free once the first let go";
}

TEST(SingleInstance, TheHandOverIsOneLineOfJson) {
  Handover handover{{"/opt/varlo/varlo-desktop", "--hidden", "line\nbreak"}, "/home/me"};
  std::string line = handover_line(handover);
  // The embedded line break is written as \n, so the record stays on one line, and only the
  // trailing newline ends it.
  EXPECT_EQ(line, "{\"args\":[\"/opt/varlo/varlo-desktop\",\"--hidden\",\"line\\nbreak\"],\"cwd\":\"/home/me\"}\n");
  // The trailing newline is dropped before parsing.
  line.pop_back();
  EXPECT_EQ(parse_handover(line), handover);
  // Refused forms include empty text, missing keys, args that is not an array, a cut-off document
  // and a cwd that is not text.
  for (std::string_view bad : {"", "{}", "{\"args\":\"x\",\"cwd\":\"/\"}", "[", "{\"args\":[],\"cwd\":5}"})
    EXPECT_FALSE(parse_handover(bad)) << bad;
}

// Feeds `bytes` in pieces of `piece` bytes; the status after the last one.
HandoverReader::Status feed_in_pieces(HandoverReader& reader, std::string_view bytes, std::size_t piece) {
  // substr clamps the last piece: 10 bytes in pieces of 4 are fed as 4, 4 and 2.
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    reader.feed(bytes.substr(at, piece));
  return reader.status();
}

TEST(SingleInstance, TheHandOverIsReadInWhateverPiecesItComes) {
  using Status = HandoverReader::Status;
  const Handover handover{{"/opt/varlo/varlo-desktop", "--hidden"}, "/home/me"};
  const std::string line = handover_line(handover);
  const std::string head = R"({"args":[")";
  const std::string tail = R"("],"cwd":"/"})";
  // Sized so that head, argument and tail together make exactly HANDOVER_LIMIT bytes. The head is
  // 10 bytes and the tail 13, so the argument is HANDOVER_LIMIT − 23 bytes. The line break that
  // follows is not counted against the limit.
  const std::string longest_arg(HANDOVER_LIMIT - head.size() - tail.size(), 'a');
  const std::string at_limit = head + longest_arg + tail;
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t piece;
    Status status;
    std::optional<Handover> handover;
  };
  // The reader stops at the first line break. Text that is not JSON still completes, but with no
  // hand-over. A cut-off line stays incomplete. More than HANDOVER_LIMIT bytes gives too_large,
  // even when a line break arrives later.
  const Case cases[] = {
      {"one piece", line, line.size(), Status::complete, handover},
      {"a byte at a time", line, 1, Status::complete, handover},
      {"a second line after the first is ignored", line + handover_line({{"again"}, "/"}), 7, Status::complete,
       handover},
      {"garbage", "\x01\xff not json at all\n", 3, Status::complete, std::nullopt},
      {"a line cut short", line.substr(0, line.size() / 2), 5, Status::incomplete, std::nullopt},
      {"a line of the largest size", at_limit + "\n", 4096, Status::complete, Handover{{longest_arg}, "/"}},
      {"one byte more, in pieces", std::string(HANDOVER_LIMIT + 1, 'x'), 1000, Status::too_large, std::nullopt},
      {"far more, ended by a line break", std::string(4 * HANDOVER_LIMIT, '{') + "\n", 65536, Status::too_large,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A new reader per case, since a reader keeps its status once it is done.
    HandoverReader reader;
    EXPECT_EQ(feed_in_pieces(reader, c.bytes, c.piece), c.status) << c.what;
    EXPECT_EQ(reader.handover(), c.handover) << c.what;
  }
}

TEST(SingleInstance, AReaderThatIsDoneStaysDone) {
  HandoverReader reader;
  EXPECT_EQ(reader.feed(std::string(HANDOVER_LIMIT + 1, 'x')), HandoverReader::Status::too_large);
  // After too_large, a valid line is still refused and no hand-over appears.
  EXPECT_EQ(reader.feed(handover_line({{}, "/"})), HandoverReader::Status::too_large);
  EXPECT_FALSE(reader.handover());
}

TEST(SingleInstance, APeerOfTheSameUserIsRecognised) {
  int pair[2];
  // The two ends of a socket pair belong to this process, so the peer is the same user. -1 is no
  // socket at all and must answer false.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(peer_is_same_user(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(peer_is_same_user(-1));
}

}  // namespace
}  // namespace varlo::core::desktop
