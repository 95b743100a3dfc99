/*
 * Tests the fake varlo program by running it as a child under posix_spawn with an environment the
 * fixture controls. The fixture points HOME, XDG_RUNTIME_DIR and the record file into a temporary
 * folder, and socket() names where the tests expect the daemon's socket there. Each test picks a
 * behaviour, waits for the child, and checks the JSON lines it appended and whether the socket
 * exists. After a successful start, the daemon is reached through the RPC client and shut down, so
 * each round ends with no daemon left.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "varlo_rpc/client/daemon_client.hpp"
#include "varlo_rpc/json/codec.hpp"

extern char** environ;

namespace varlo_test {
namespace {

namespace json = varlo_rpc::json;

// Polls `done` every 10 ms for at most 10 s; the processes under test run on their own clocks.
template <class F>
bool eventually(F done) {
  // 1000 tries at 10 ms give the 10 s. The extra check after the loop catches a condition that
  // became true during the final sleep.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class FakeVarloTest : public ::testing::Test {
 protected:
  // Children get this environment through environ, so these settings decide where the record and
  // the socket go. The 50 ms delay keeps the late case short.
  FakeVarloTest() {
    env_.set("HOME", (dir_.path() / "home").native());
    env_.set("XDG_RUNTIME_DIR", dir_.path().native());
    env_.set("VARLO_HOME", std::nullopt);
    env_.set("USERNAME", "dev");
    env_.set("VARLO_FAKE_RECORD", record_.native());
    env_.set("VARLO_FAKE_DELAY_MS", "50");
  }

  // Starts `varlo daemon start` with the given behaviour; standard output goes to `stdout_fd` when given, every
  // stream to the null device otherwise.
  pid_t spawn(const std::string& behaviour, int stdout_fd = -1) {
    env_.set("VARLO_FAKE_BEHAVIOUR", behaviour);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // File actions run in order, so this dup2 replaces the null device already opened on
    // descriptor 1.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    // Whatever this test process inherited itself stays out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string program = VARLO_FAKE_VARLO_PATH;
    char daemon[] = "daemon";
    char start[] = "start";
    char* args[] = {program.data(), daemon, start, nullptr};
    pid_t pid = 0;
    // EXPECT rather than ASSERT, because the function returns a value; on failure the pid stays 0.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Returns the exit code on a normal exit and minus the signal number when killed, so SIGKILL
    // gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  std::vector<json::Value> records() const {
    std::vector<json::Value> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);)
      lines.push_back(*json::parse_value(line));
    return lines;
  }

  std::filesystem::path socket() const { return dir_.path() / "varlo-dev.sock"; }

  // Talks to the daemon that `varlo` started, then shuts it down through the protocol.
  void use_and_shut_down_daemon() {
    boost::asio::io_context io;
    auto answers = boost::asio::co_spawn(
        io,
        []() -> boost::asio::awaitable<std::string> {
          auto client = co_await varlo_rpc::connect_to_daemon({varlo_rpc::ClientKind::Desktop, {}});
          if (!client) co_return client.error().message;
          auto sites = co_await client->call<json::RawJson>("varlo_sites");
          auto shutdown = co_await client->call<void>("varlo_shutdown");
          // Both calls are folded into one string, so a single comparison shows which step went
          // wrong: the sites text or its error, then whether shutdown answered.
          co_return (sites ? sites->text : sites.error().display()) + (shutdown ? " shut down" : " still up");
        },
        boost::asio::use_future);
    io.run();
    EXPECT_EQ(answers.get(), "[] shut down");
    // The socket disappearing shows the daemon has really stopped, which the next round of the
    // start test relies on.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(socket()); }));
  }

  TempDir dir_;
  ScopedEnv env_;
  // Declared after dir_, so dir_ is already constructed when this initializer reads its path.
  std::filesystem::path record_ = dir_.path() / "varlo-runs.jsonl";
};

TEST_F(FakeVarloTest, RecordsItsArgumentsStreamsAndDescriptors) {
  // The first run has every stream on the null device; the second puts standard output on a pipe,
  // so only its second null_streams entry should be false.
  EXPECT_EQ(wait_exit(spawn("fail")), 1);
  int pipe_fds[2];
  // O_CLOEXEC and the closefrom action keep the pipe's own descriptors out of the child.
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  EXPECT_EQ(wait_exit(spawn("fail", pipe_fds[1])), 1);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  auto lines = records();
  ASSERT_EQ(lines.size(), 2u);
  // The expected text lists members in key order, not the order the program wrote them.
  EXPECT_EQ(json::to_text(lines[0]),
            R"({"args":["daemon","start"],"behaviour":"fail","inherited_fds":[],"null_streams":[true,true,true]})");
  EXPECT_EQ(json::to_text(*lines[1].find("null_streams")), "[true,false,true]");
}

TEST_F(FakeVarloTest, StartLeavesAListeningDaemonBehind) {
  for (const char* behaviour : {"start", "late"}) {
    // Removed each round so that the two expected lines, the run record and daemon_pid, belong to
    // this run only.
    std::filesystem::remove(record_);
    EXPECT_EQ(wait_exit(spawn(behaviour)), 0) << behaviour;
    EXPECT_TRUE(std::filesystem::exists(socket())) << behaviour;
    auto lines = records();
    ASSERT_EQ(lines.size(), 2u) << behaviour;
    EXPECT_NE(lines[1].find("daemon_pid"), nullptr) << behaviour;
    use_and_shut_down_daemon();
  }
}

TEST_F(FakeVarloTest, HangNeverExits) {
  pid_t pid = spawn("hang");
  // Waiting for the record line ensures the child has passed its recording step before it is
  // checked for still running.
  ASSERT_TRUE(eventually([&] { return records().size() == 1; }));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);  // still running after recording
  ::kill(pid, SIGKILL);
  EXPECT_EQ(wait_exit(pid), -SIGKILL);
  // The hang behaviour starts no daemon, so no socket may appear.
  EXPECT_FALSE(std::filesystem::exists(socket()));
}

}  // namespace
}  // namespace varlo_test
