/*
 * Tests the daemon supervisor in three layers: the back-off that after_wait computes,
 * run_daemon_start launching the fake varlo program, and the supervisor loop itself.
 * SupervisorTest wraps each port (find_program, connect, run_start_command, wait) so that every
 * call writes a line to the fake shell's trace, in order with the connection reports. steps()
 * folds that trace into short lines, and the tests compare those lines against expected sequences.
 * FakeVarlo points the fake program at its record files through environment variables and, when
 * destroyed, sends SIGTERM to every daemon it recorded. Child processes are read from /proc to
 * check that each spawned program is reaped.
 */
#include "core/daemon/supervisor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/daemon_fixture.hpp"

namespace varlo::core::daemon {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::site;
using Lines = std::vector<std::string>;
using varlo_rpc::ClientInfo;
using varlo_test::Reply;

// ---- the back-off ------------------------------------------------------------------------------------------------

TEST(AfterWait, DoublesUpToTheMaximumAndARetryStartsOverWithAFullAttempt) {
  // The cases read these defaults as a 250ms initial pause and a 10s maximum.
  const SupervisorTimings timings;  // the app's own
  // One row: the pause that just ended, how its wait ended, and the Backoff expected next (its
  // pause, and whether the next attempt is a full one).
  struct Case {
    Duration pause;
    WaitEnd end;
    Backoff next;
  };
  // Timer ends double the pause, and 8s becomes 10s rather than 16s because of the cap. A retry
  // ends any pause, short or long, and always yields 500ms with the full-attempt flag set.
  const Case cases[] = {
      {250ms, WaitEnd::timer, {500ms, false}}, {500ms, WaitEnd::timer, {1s, false}},
      {1s, WaitEnd::timer, {2s, false}},       {4s, WaitEnd::timer, {8s, false}},
      {8s, WaitEnd::timer, {10s, false}},      {10s, WaitEnd::timer, {10s, false}},
      {8s, WaitEnd::retry, {500ms, true}},     {250ms, WaitEnd::retry, {500ms, true}},
      {10s, WaitEnd::retry, {500ms, true}},
  };
  for (const auto& c : cases) {
    auto next = after_wait(c.pause, c.end, timings);
    // The message names the row by its pause in milliseconds and its kind of end, so a failing row
    // can be found.
    EXPECT_EQ(next, c.next) << std::chrono::duration_cast<std::chrono::milliseconds>(c.pause).count() << "ms "
                            << (c.end == WaitEnd::retry ? "retry" : "timer");
  }
}

TEST(AfterWait, TheWaitsAfterStartUpFailures) {
  const SupervisorTimings timings;
  std::vector<Duration> pauses;
  // The loop starts as after a start-up attempt, at the initial pause with the flag set; each
  // timer end then feeds the pause back in.
  Backoff next{timings.initial_backoff, true};
  for (int i = 0; i < 9; ++i) {
    pauses.push_back(next.pause);
    next = after_wait(next.pause, WaitEnd::timer, timings);
  }
  // 250ms doubles five times to 8s; the next double would be 16s, which is clamped to 10s and
  // stays there.
  EXPECT_EQ(pauses, (std::vector<Duration>{250ms, 500ms, 1s, 2s, 4s, 8s, 10s, 10s, 10s}));
}

// ---- processes ---------------------------------------------------------------------------------------------------

// Our child processes that exist, zombies included: pid, state and command name.
struct Child {
  pid_t pid = 0;
  char state = 0;
  std::string name;
};

// Each /proc entry is read through its stat line. The command name sits in parentheses and may
// itself hold spaces or ')', so the state and parent pid are parsed only after the last ')'. For
// example, "1234 (a (b) c) Z 99 ..." gives state Z and parent 99. Entries that are not processes
// fail the getline or the sscanf and are skipped.
std::vector<Child> our_children() {
  std::vector<Child> children;
  // Without /proc the answer is empty, which the tests read as "no children".
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    auto end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + end_of_name + 1, " %c %d", &state, &parent) != 2) continue;
    // Only processes whose parent is this one are kept; the name is the text between the first '('
    // and the last ')'.
    if (parent == ::getpid())
      children.push_back(
          {std::atoi(entry->d_name), state, text.substr(text.find('(') + 1, end_of_name - text.find('(') - 1)});
  }
  ::closedir(proc);
  return children;
}

// Builds one "pid state name" line per child, used as the failure message of the reaping checks.
std::string describe(const std::vector<Child>& children) {
  std::string text;
  for (const auto& child : children)
    text += std::to_string(child.pid) + ' ' + child.state + ' ' + child.name + '\n';
  return text;
}

// The fake `varlo` program's runs and the daemons it started.
class FakeVarlo {
 public:
  // The record files live under the temporary home. The default behaviour "start" makes the fake
  // program start a daemon; tests override VARLO_FAKE_BEHAVIOUR before they run it.
  explicit FakeVarlo(testing::TempHome& home) : record_(home.root() / "varlo-runs.jsonl") {
    home.set_env("VARLO_FAKE_RECORD", record_.native());
    home.set_env("VARLO_FAKE_DAEMON_RECORD", (home.root() / "daemon-requests.jsonl").native());
    home.set_env("VARLO_FAKE_BEHAVIOUR", "start");
  }
  // Every daemon it started goes, so no test leaves one behind.
  ~FakeVarlo() {
    // Only recorded lines that carry a numeric daemon_pid are signalled; the program's own run
    // lines have none and are skipped.
    for (const auto& line : lines())
      if (const auto* pid = line.find("daemon_pid"); pid && pid->as_number()) ::kill(pid->as_number()->u, SIGTERM);
  }

  static fs::path program() { return VARLO_FAKE_VARLO_PATH; }

  // Each line of the record is parsed as JSON, and lines that do not parse are dropped. A record
  // that does not exist yet gives an empty list, because the stream fails on the first getline.
  std::vector<json::Value> lines() const {
    std::vector<json::Value> out;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);)
      if (auto value = json::parse_value(line)) out.push_back(std::move(*value));
    return out;
  }

 private:
  fs::path record_;
};

class RunDaemonStartTest : public testing::DaemonTest {
 protected:
  // Runs run_daemon_start with the fake program under the fixture's run, cut off after `limit`.
  std::expected<void, TunnelError> start(Duration limit) {
    return run([=] { return run_daemon_start(FakeVarlo::program(), limit); });
  }
  FakeVarlo varlo{home};
};

TEST_F(RunDaemonStartTest, RunsDaemonStartWithNullStreamsAndNothingInherited) {
  // A descriptor of ours that is not close-on-exec must not reach the child either.
  int leaky = ::open("/dev/null", O_RDONLY);
  // Descriptor 3 or above: a real extra descriptor beyond the standard three, opened without
  // O_CLOEXEC.
  ASSERT_GE(leaky, 3);
  auto started = start(60s);
  ::close(leaky);
  ASSERT_TRUE(started) << started.error().message;
  auto runs = varlo.lines();
  // runs[0] is the program's own run and runs[1] is the daemon it started.
  ASSERT_EQ(runs.size(), 2u);  // the run, then the daemon it started
  EXPECT_EQ(json::to_text(runs[0]),
            R"({"args":["daemon","start"],"behaviour":"start","inherited_fds":[],"null_streams":[true,true,true]})");
  // The daemon's socket exists, so the start really happened before run_daemon_start answered.
  EXPECT_TRUE(fs::exists(socket_path()));
  EXPECT_TRUE(our_children().empty()) << describe(our_children());  // reaped
}

TEST_F(RunDaemonStartTest, ItsExitStatusIsNotLookedAt) {
  home.set_env("VARLO_FAKE_BEHAVIOUR", "fail");
  // The "fail" behaviour exits with an error status, yet the start still counts as done.
  EXPECT_TRUE(start(60s));
  EXPECT_TRUE(our_children().empty()) << describe(our_children());
}

TEST_F(RunDaemonStartTest, AProgramThatHangsTimesOutAndIsReapedWhenItEnds) {
  home.set_env("VARLO_FAKE_BEHAVIOUR", "hang");
  // 100ms is far shorter than the hang, so the limit ends the wait while the program keeps
  // running.
  auto started = start(100ms);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), varlo_rpc::daemon_not_reachable("`varlo daemon start` timed out"));
  auto children = our_children();
  // A timeout does not kill the program: it is still our child, and the test ends it itself.
  ASSERT_EQ(children.size(), 1u);  // left running
  ::kill(children[0].pid, SIGKILL);
  // Once it dies, something must reap it, or it would stay listed with state Z.
  EXPECT_TRUE(eventually([] { return our_children().empty(); })) << describe(our_children());  // no zombie stays
}

TEST_F(RunDaemonStartTest, AProgramThatCannotRunIsReportedWithTheSystemError) {
  struct Case {
    const char* name;
    fs::perms perms;
    std::string error;
  };
  // A program path inside the temporary home, made unusable in two ways.
  const fs::path program = home.root() / "bin" / "varlo";
  fs::create_directories(program.parent_path());
  for (const auto& c :
       {Case{"not executable", fs::perms::owner_read | fs::perms::owner_write, "Permission denied (os error 13)"},
        Case{"missing", fs::perms::none, "No such file or directory (os error 2)"}}) {
    // The file is removed before each case, so the "missing" case finds nothing left over from the
    // first case.
    fs::remove(program);
    if (c.perms != fs::perms::none) {
      std::ofstream(program) << "#!/bin/sh\nexit 0\n";
      fs::permissions(program, c.perms);
    }
    auto started = run([&] { return run_daemon_start(program, 60s); });
    ASSERT_FALSE(started) << c.name;
    // The error carries the path and the system message with its errno, 13 for EACCES and 2 for
    // ENOENT.
    EXPECT_EQ(started.error(), varlo_rpc::daemon_not_reachable("could not run " + program.string() + ": " + c.error))
        << c.name;
  }
}

// ---- the supervisor ----------------------------------------------------------------------------------------------

// Short pauses, and a start limit no passing test reaches.
SupervisorTimings scaled_timings() {
  // The pause doubles 20, 40, 80, 160 and then stays, so the whole ladder shows within a few
  // steps. The 60s start timeout is never reached. After a start, connects are polled every 10ms
  // for 150ms.
  return {.initial_backoff = 20ms,
          .max_backoff = 160ms,
          .daemon_start_timeout = 60s,
          .start_connect_window = 150ms,
          .start_connect_poll = 10ms};
}

// Runs the supervisor with ports that record, on the shell's trace and so in order with the reports, every lookup,
// connect, start and pause.
class SupervisorTest : public testing::DaemonTest {
 public:
  SupervisorTest() {
    // By default the program is found at once: the fake program's path.
    ports.find_program = [] { return std::expected<fs::path, TunnelError>(FakeVarlo::program()); };
  }

  void start_supervisor() {
    SupervisorPorts recording;
    // Each recording port captures a copy of the underlying port when this runs. Tests must
    // therefore change ports, and timings, before calling start_supervisor.
    recording.find_program = [this, find = ports.find_program] {
      fake.trace.record("find varlo");
      return find();
    };
    recording.connect = [this, connect = ports.connect](
                            ClientInfo identity) -> asio::awaitable<std::expected<ClientHandle, TunnelError>> {
      // The result is recorded after the underlying connect finishes, so the trace shows outcomes
      // rather than attempts.
      auto client = co_await connect(std::move(identity));
      fake.trace.record(client ? "connect ok" : "connect failed");
      co_return client;
    };
    recording.run_start_command = [this, start = ports.run_start_command](
                                      fs::path program,
                                      Duration limit) -> asio::awaitable<std::expected<void, TunnelError>> {
      // Recorded both before and after the start, so a hang shows as a start line with no end, and
      // a failure shows its message.
      fake.trace.record("start " + program.filename().string() + " daemon start");
      auto started = co_await start(std::move(program), limit);
      fake.trace.record(started ? "start exited" : "start failed: " + started.error().message);
      co_return started;
    };
    recording.wait = [this, wait = ports.wait](RetrySignal& retry, Duration pause) -> asio::awaitable<WaitEnd> {
      // Before pausing, the wait checks whether the daemon still publishes a client. The expected
      // traces never show ", client published", which proves the client is withdrawn before every
      // pause.
      auto client = co_await daemon->client();
      fake.trace.record("wait " + std::to_string(pause / 1ms) + "ms" + (client ? ", client published" : ""));
      auto end = co_await wait(retry, pause);
      fake.trace.record(end == WaitEnd::retry ? "woke retry" : "woke timer");
      co_return end;
    };
    // Spawns the loop on the fixture's executor with the fake shell, the shared daemon state, the
    // timings and the recording ports.
    spawn_supervisor(executor(), fake.shell(), daemon, {timings, std::move(recording)});
  }

  // The trace as the test reads it: reports ("report down: <error>"), notifications, page events, and the recorded
  // steps; a run of identical lines shows once, with "(repeated)".
  Lines steps() const {
    Lines out;
    for (const auto& line : fake.trace.entries()) {
      std::string step;
      // A report line carries a DaemonConnection as JSON. It is decoded and rewritten as "report
      // <state>", followed by ": <error>" when there is one.
      if (constexpr std::string_view REPORT = "windows.emit_to_all daemon-connection "; line.starts_with(REPORT)) {
        auto connection = json::from_json<DaemonConnection>(std::string_view(line).substr(REPORT.size())).value();
        step = "report " + *json::to_value(connection.state)->as_string() +
               (connection.error ? ": " + *connection.error : "");
      } else if (line.starts_with("windows.emit_to_all daemon-event ")) {
        step = "daemon-event";
      } else if (line.starts_with("tray.")) {
        // Tray lines are dropped here; the tests that care about the tray read the raw trace.
        continue;
      } else {
        step = line;
      }
      // A run of two or more equal lines folds into a single "X (repeated)" line. For example,
      // "connect failed" three times becomes one line: the second turns the first into "connect
      // failed (repeated)", and the third matches that suffixed line. A single line stays as it
      // is.
      if (!out.empty() && (out.back() == step || out.back() == step + " (repeated)"))
        out.back() = step + " (repeated)";
      else
        out.push_back(step);
    }
    return out;
  }

  // Waits until the steps hold at least `count` lines, then answers the first `count`.
  Lines first_steps(std::size_t count) const {
    // If the count is never reached, the shorter list is answered, and the comparison then fails
    // showing what did arrive.
    eventually([&] { return steps().size() >= count; });
    auto all = steps();
    all.resize(std::min(all.size(), count));
    return all;
  }

  // The message of a connect that finds no daemon.
  std::string connect_error() { return connect().error().message; }

  // Tests may adjust these before start_supervisor.
  SupervisorTimings timings = scaled_timings();
  // Tests replace these defaults to fake a missing program or a failing connect.
  SupervisorPorts ports;  // what the recording ports call
  FakeVarlo varlo{home};
};

TEST_F(SupervisorTest, StartsTheDaemonWhenNoneAnswersThenConnectsAndRelays) {
  start_supervisor();
  ASSERT_TRUE(eventually([&] { return trace_has("daemon-connection"); }));
  // The program may exit a moment before its daemon accepts: connects are tried again until one is answered.
  auto all = steps();
  // The connect window may see one failed connect just after the program exits. Folding makes it
  // at most one extra line at index 4, so it is dropped here.
  if (all.size() > 4 && all[4].starts_with("connect failed")) all.erase(all.begin() + 4);
  EXPECT_EQ(all, (Lines{"find varlo", "connect failed", "start varlo daemon start", "start exited", "connect ok",
                        "report connected"}));
  auto runs = varlo.lines();
  ASSERT_EQ(runs.size(), 2u);
  // The supervisor launched the program with null streams and no inherited descriptors, just as
  // run_daemon_start did alone.
  EXPECT_EQ(json::to_text(*runs[0].find("null_streams")), "[true,true,true]");
  EXPECT_EQ(json::to_text(*runs[0].find("inherited_fds")), "[]");
  EXPECT_EQ(daemon->connection(), (DaemonConnection{ConnectionState::Connected, {}}));
  EXPECT_TRUE(run([this] { return daemon->client(); }));
  EXPECT_TRUE(trace_has("tray.set_picture NothingRunning"));
  EXPECT_TRUE(our_children().empty()) << describe(our_children());
}

// How an attempt to start the daemon fails, and what the supervisor does next: report, pause, plain connects.
struct FailedStart {
  // Used as the test name and printed by PrintTo.
  const char* name;
  const char* behaviour;  // of the fake `varlo`
  // An optional setup that runs before the supervisor starts; null means none.
  std::function<void(SupervisorTest&)> arrange;
  // Builds the expected steps, given the message of a plain connect with no daemon.
  std::function<Lines(SupervisorTest&, const std::string& no_daemon)> expected;
};

void PrintTo(const FailedStart& c, std::ostream* out) {
  *out << c.name;
}

class FailedStartTest : public SupervisorTest, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(FailedStartTest, ReportsTheFailureThenOnlyConnectsWithGrowingPauses) {
  const auto& c = GetParam();
  home.set_env("VARLO_FAKE_BEHAVIOUR", c.behaviour);
  // Measured before arrange, because one case's arrange starts a daemon that would change the
  // answer.
  const std::string no_daemon = connect_error();
  if (c.arrange) c.arrange(*this);
  start_supervisor();
  auto expected = c.expected(*this, no_daemon);
  EXPECT_EQ(first_steps(expected.size()), expected);
  // A plain retry never looks for the program nor starts anything.
  auto all = steps();
  // After the start attempt fails, only plain connects follow: the program is looked for once and
  // started at most once (never in the "missing" case).
  EXPECT_EQ(std::ranges::count(all, "find varlo"), 1);
  EXPECT_LE(std::ranges::count(all, "start varlo daemon start"), 1);
  // Whatever ran has been reaped, a hung program once it is ended.
  for (const auto& child : our_children())
    ::kill(child.pid, SIGKILL);
  EXPECT_TRUE(eventually([] { return our_children().empty(); })) << describe(our_children());
}

// Appends the pause ladder that follows a failed start: 20, 40, 80, then 160ms twice, the cap. The
// down report with the plain connect error appears once, after the first failed connect; later
// identical failures add no report line.
Lines pauses_after(Lines head, const std::string& no_daemon) {
  head.insert(head.end(), {"wait 20ms", "woke timer", "connect failed", "report down: " + no_daemon, "wait 40ms",
                           "woke timer", "connect failed", "wait 80ms", "woke timer", "connect failed", "wait 160ms",
                           "woke timer", "connect failed", "wait 160ms"});
  return head;
}

const FailedStart FAILED_STARTS[] = {
    {"never exits", "hang", [](SupervisorTest& t) { t.timings.daemon_start_timeout = 100ms; },
     [](SupervisorTest&, const std::string& no_daemon) {
       const std::string timed_out = "varlo daemon is not reachable: `varlo daemon start` timed out";
       return pauses_after({"find varlo", "connect failed", "start varlo daemon start", "start failed: " + timed_out,
                            "report down: " + timed_out},
                           no_daemon);
     }},
    {"exits 1 without starting anything", "fail", nullptr,
     [](SupervisorTest&, const std::string& no_daemon) {
       Lines expected = {"find varlo",
                         "connect failed",
                         "start varlo daemon start",
                         "start exited",
                         "connect failed (repeated)",
                         "report down: " + no_daemon,
                         "wait 20ms",
                         "woke timer",
                         "connect failed",
                         "wait 40ms"};
       return expected;
     }},
    {"missing", "start",
     [](SupervisorTest& t) {
       // Looks for varlo beside an app path that has no varlo, so the lookup error is reported
       // before any connect is tried.
       t.ports.find_program = [program = t.home.root() / "bin" / "app"] {
         return desktop::cli_program_path_beside(program);
       };
     },
     [](SupervisorTest& t, const std::string& no_daemon) {
       auto not_found = desktop::cli_program_path_beside(t.home.root() / "bin" / "app").error().message;
       return pauses_after({"find varlo", "report down: " + not_found}, no_daemon);
     }},
    {"not executable", "start",
     [](SupervisorTest& t) {
       auto program = t.home.root() / "bin" / "varlo";
       fs::create_directories(program.parent_path());
       std::ofstream(program) << "#!/bin/sh\nexit 0\n";
       fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
       // varlo exists beside the app but cannot be executed, so the lookup succeeds and the start
       // fails with EACCES.
       t.ports.find_program = [program] { return desktop::cli_program_path_beside(program.parent_path() / "app"); };
     },
     [](SupervisorTest& t, const std::string& no_daemon) {
       const std::string denied = "varlo daemon is not reachable: could not run " +
                                  (t.home.root() / "bin" / "varlo").string() + ": Permission denied (os error 13)";
       return pauses_after({"find varlo", "connect failed", "start varlo daemon start", "start failed: " + denied,
                            "report down: " + denied},
                           no_daemon);
     }},
    {"starts a daemon while another refuses the handshake", "fail",
     [](SupervisorTest& t) { t.start_fake_daemon(varlo_test::Handshake::reject); },
     [](SupervisorTest& t, const std::string&) {
       // Measured here, after arrange has started the rejecting daemon, because no_daemon was
       // measured before it.
       const std::string refused = t.connect().error().message;
       return Lines{"find varlo",
                    "connect failed",
                    "start varlo daemon start",
                    "start exited",
                    "connect failed (repeated)",
                    "report down: " + refused,
                    "wait 20ms",
                    "woke timer",
                    "connect failed",
                    "wait 40ms"};
     }},
};

// Test names may hold only letters, digits and underscores, so "never exits" becomes never_exits.
INSTANTIATE_TEST_SUITE_P(Supervisor, FailedStartTest, ::testing::ValuesIn(FAILED_STARTS), [](const auto& info) {
  std::string name;
  for (char c : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST_F(SupervisorTest, AConnectErrorOtherThanDaemonDownStartsNothing) {
  ports.connect = [](ClientInfo) -> asio::awaitable<std::expected<ClientHandle, TunnelError>> {
    // A Usage error is not the daemon being down, so the supervisor reports it and keeps pausing
    // without starting the program.
    co_return std::unexpected(TunnelError::with_code(varlo_rpc::ErrorCode::Usage, "bad client header"));
  };
  start_supervisor();
  EXPECT_EQ(first_steps(11),
            (Lines{"find varlo", "connect failed", "report down: bad client header", "wait 20ms", "woke timer",
                   "connect failed", "wait 40ms", "woke timer", "connect failed", "wait 80ms", "woke timer"}));
  // An empty record shows the program never ran.
  EXPECT_TRUE(varlo.lines().empty());
}

// A log-follow task that runs until it is stopped, then raises `stopped`.
TaskHandle follow_until_stopped(asio::any_io_executor executor, std::atomic<bool>& stopped) {
  // The lambda has no captures, so the coroutine frame refers to no closure that dies at the end
  // of this statement. The atomic is held by reference and must outlive the task.
  return spawn_stoppable(executor, [](std::atomic<bool>& stopped) -> asio::awaitable<void> {
    // A timer set to the end of time never fires, so the wait ends only when the task is stopped.
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    // as_tuple turns the aborted wait into a value instead of an exception, so the flag is raised.
    co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
    stopped = true;
  }(stopped));
}

TEST_F(SupervisorTest, ReconnectsWithoutRestartingWhenTheConnectionCloses) {
  auto& fake_daemon = start_fake_daemon();
  fake_daemon.script("varlo_subscribe_events", Reply::subscription("1"));
  start_supervisor();
  ASSERT_EQ(first_steps(3), (Lines{"find varlo", "connect ok", "report connected"}));
  std::atomic<bool> follow_stopped = false;
  // The follow is tied to the current connection and should be stopped when that connection ends.
  daemon->register_follow(follow_until_stopped(executor(), follow_stopped));
  ASSERT_TRUE(fake_daemon.wait_for("varlo_subscribe_events"));
  // Still running while the connection holds.
  EXPECT_FALSE(follow_stopped);

  fake_daemon.close_connections();
  // The pause shows the client withdrawn: commands fail with "not connected" until the next connection.
  EXPECT_EQ(first_steps(8),
            (Lines{"find varlo", "connect ok", "report connected", "report down: The daemon connection closed",
                   "wait 20ms", "woke timer", "connect ok", "report connected"}));
  // Closing the connection stopped the follow task.
  EXPECT_TRUE(eventually([&] { return follow_stopped.load(); }));
  EXPECT_TRUE(varlo.lines().empty());
  // A second connection, with no start: the daemon was still there.
  EXPECT_EQ(fake_daemon.connections(), 2u);
  EXPECT_TRUE(daemon_log.lines().empty());  // the relay of the first connection ended quietly
}

// The entries of a folder under /proc/self: descriptors or threads.
std::size_t entries_of(const char* folder) {
  std::size_t n = 0;
  // Counts entries only; each one is a descriptor or a thread of this process.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
    ++n;
  return n;
}

TEST_F(SupervisorTest, AHundredDaemonKillsInARowEachReconnectAndLeakNoDescriptorOrThread) {
  constexpr std::size_t KILLS = 100;
  auto& fake_daemon = start_fake_daemon();
  fake_daemon.script("varlo_subscribe_events", Reply::subscription("1"));
  // Every connection subscribes to events once, so after kill k there are k + 1 subscriptions.
  auto relays = [&] {
    std::size_t n = 0;
    for (const auto& r : fake_daemon.requests())
      n += r.method == "varlo_subscribe_events";
    return n;
  };
  start_supervisor();
  // Connected, with the connection's event relay subscribed: the steady state each reconnect comes back to.
  ASSERT_TRUE(eventually([&] { return relays() == 1; }));
  // The baselines are taken in the steady state, after the first subscription, so the first
  // connection's descriptors count as normal.
  const std::size_t descriptors = entries_of("/proc/self/fd");
  const std::size_t threads = entries_of("/proc/self/task");
  for (std::size_t kill = 1; kill <= KILLS; ++kill) {
    fake_daemon.drop_connections();
    ASSERT_TRUE(eventually([&] { return relays() == kill + 1; })) << "no reconnect after kill " << kill;
    // The connection numbered kill - 1, the one just dropped, has been seen closing on the daemon
    // side.
    ASSERT_TRUE(fake_daemon.wait_for_disconnect(kill - 1).has_value());
  }
  EXPECT_EQ(fake_daemon.connections(), KILLS + 1);
  // The sockets of the cut connections are closed by the time the next one is up; allow the last a moment.
  EXPECT_TRUE(eventually([&] { return entries_of("/proc/self/fd") <= descriptors; }))
      << entries_of("/proc/self/fd") << " descriptors, " << descriptors << " before";
  // Threads must match exactly: no reconnect leaves a thread behind.
  EXPECT_EQ(entries_of("/proc/self/task"), threads);
  EXPECT_TRUE(varlo.lines().empty());  // the daemon was never started: it was there each time
}

TEST_F(SupervisorTest, ARetryDuringALongPauseStartsAFullAttemptAndTheBackoffOver) {
  // An hour is a pause only the retry signal can end.
  timings.initial_backoff = 1h;  // a pause only the retry signal ends
  timings.max_backoff = 24h;
  ports.find_program = [] {
    return std::expected<fs::path, TunnelError>(
        std::unexpected(TunnelError::with_code(varlo_rpc::ErrorCode::NotFound, "varlo is not beside the app")));
  };
  start_supervisor();
  // The wait line shows the pause in milliseconds: 1h is 3600000ms.
  ASSERT_EQ(first_steps(3), (Lines{"find varlo", "report down: varlo is not beside the app", "wait 3600000ms"}));
  daemon->retry().notify_one();
  // The retry reports connecting and runs a full attempt, the program lookup included. The next
  // pause is double the initial one, 2h or 7200000ms, well under the 24h cap.
  EXPECT_EQ(first_steps(8),
            (Lines{"find varlo", "report down: varlo is not beside the app", "wait 3600000ms", "woke retry",
                   "report connecting", "find varlo", "report down: varlo is not beside the app", "wait 7200000ms"}));
}

TEST_F(SupervisorTest, ARetryGivenWhileConnectedEndsTheNextPauseAtOnce) {
  timings.initial_backoff = 1h;
  auto& fake_daemon = start_fake_daemon();
  fake_daemon.script("varlo_subscribe_events", Reply::subscription("1"));
  start_supervisor();
  ASSERT_EQ(first_steps(3), (Lines{"find varlo", "connect ok", "report connected"}));
  // Given while connected, the signal is kept until a pause begins.
  daemon->retry().notify_one();
  fake_daemon.close_connections();
  // The hour-long pause ends at once with "woke retry".
  EXPECT_EQ(first_steps(10), (Lines{"find varlo", "connect ok", "report connected",
                                    "report down: The daemon connection closed", "wait 3600000ms", "woke retry",
                                    "report connecting", "find varlo", "connect ok", "report connected"}));
}

TEST_F(SupervisorTest, ADaemonThatClosesRightAfterConnectingIsRetriedAfterEveryPause) {
  auto& fake_daemon = start_fake_daemon();
  // The daemon closes the connection when the settings are asked for, right after the connect.
  fake_daemon.script("varlo_settings_get", Reply::close());
  start_supervisor();
  // Each cycle connects, reports connected, reports down and pauses 20ms: here the pause does not
  // grow between cycles.
  Lines cycle = {"connect ok", "report connected", "report down: The daemon connection closed", "wait 20ms",
                 "woke timer"};
  Lines expected = {"find varlo"};
  for (int i = 0; i < 3; ++i)
    expected.insert(expected.end(), cycle.begin(), cycle.end());
  // Three cycles prove the loop keeps reconnecting at the first pause.
  EXPECT_EQ(first_steps(expected.size()), expected);
}

// A connection without events would leave the tray and the page stale: it is left and made again. Such a connection
// does not set the pause back, so a daemon that keeps refusing is called less and less often.
TEST_F(SupervisorTest, ADaemonThatRefusesTheEventSubscriptionIsLeftAndCalledLessAndLessOften) {
  auto& fake_daemon = start_fake_daemon();
  fake_daemon.script("varlo_subscribe_events", Reply::error(-32000, "no events today"));
  start_supervisor();
  Lines expected = {"find varlo"};
  for (const char* pause : {"wait 20ms", "wait 40ms", "wait 80ms"}) {
    Lines cycle = {"connect ok", "report connected", "report down: The daemon connection closed", pause, "woke timer"};
    expected.insert(expected.end(), cycle.begin(), cycle.end());
  }
  EXPECT_EQ(first_steps(expected.size()), expected);
  // The connection that was left is closed.
  EXPECT_TRUE(fake_daemon.wait_for_disconnect(0).has_value());
}

// What the daemon answers to the two loads after connecting, and what the tray and the notifications start from.
struct InitialLoads {
  const char* name;
  // The reply to varlo_settings_get.
  Reply settings;
  // The reply to varlo_sites.
  Reply sites;
  // The expected notify_on_down afterwards.
  bool notify_on_down;
  // The expected site activity afterwards.
  shell::SiteActivityMap activity;
  // The expected first tray picture.
  std::string_view picture;
};

void PrintTo(const InitialLoads& c, std::ostream* out) {
  *out << c.name;
}

class InitialLoadsTest : public SupervisorTest, public ::testing::WithParamInterface<InitialLoads> {};

TEST_P(InitialLoadsTest, LoadsTheSettingsAndSitesBeforeReportingConnected) {
  const auto& c = GetParam();
  // What an earlier connection left.
  daemon->replace_site_activity({{"old", shell::SiteActivity::Running}});
  auto& fake_daemon = start_fake_daemon();
  fake_daemon.script("varlo_settings_get", c.settings);
  fake_daemon.script("varlo_sites", c.sites);
  fake_daemon.script("varlo_subscribe_events", Reply::subscription("1"));
  start_supervisor();
  ASSERT_TRUE(fake_daemon.wait_for("varlo_subscribe_events"));
  // Both loads happen between "connect ok" and "report connected", with no step in between.
  EXPECT_EQ(steps(), (Lines{"find varlo", "connect ok", "report connected"}));
  // The tray shows the loaded sites with the connected report itself.
  auto entries = fake.trace.entries();
  // The first tray picture set already reflects the loaded sites.
  auto picture =
      std::ranges::find_if(entries, [](const std::string& line) { return line.starts_with("tray.set_picture"); });
  ASSERT_NE(picture, entries.end());
  EXPECT_EQ(*picture, "tray.set_picture " + std::string(c.picture));
  EXPECT_EQ(daemon->site_activity(), c.activity);
  EXPECT_EQ(daemon->notify_on_down(), c.notify_on_down);
  auto requests = fake_daemon.requests();
  // Exactly three requests, in order: settings (id 0), sites (id 1), then the subscription.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].text, R"({"jsonrpc":"2.0","id":0,"method":"varlo_settings_get"})");
  EXPECT_EQ(requests[1].text, R"({"jsonrpc":"2.0","id":1,"method":"varlo_sites"})");
  EXPECT_EQ(requests[2].method, "varlo_subscribe_events");
}

std::string two_sites() {
  // A JSON array of one Running site and one Failed site.
  return "[" + json::to_json(site("a", varlo_rpc::SiteStatus::Running)).value() + "," +
         json::to_json(site("b", varlo_rpc::SiteStatus::Failed)).value() + "]";
}

const InitialLoads INITIAL_LOADS[] = {
    {"both_answer",
     Reply::result(R"({"notify_on_down":false,"use_system_cloudflared":false})"),
     Reply::result(two_sites()),
     false,
     {{"a", shell::SiteActivity::Running}, {"b", shell::SiteActivity::NeedsAttention}},
     "NeedsAttention"},
    {"both_fail_and_what_was_there_stays",
     Reply::error(-32000, "busy"),
     Reply::error(-32000, "busy"),
     true,
     {{"old", shell::SiteActivity::Running}},
     "Running"},
};

INSTANTIATE_TEST_SUITE_P(Supervisor, InitialLoadsTest, ::testing::ValuesIn(INITIAL_LOADS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisorTest, AFloodOfEventsReachesThePageInTheDaemonsOrder) {
  constexpr int EVENTS = 1000;
  std::vector<std::string> items;
  for (int i = 0; i < EVENTS; ++i)
    items.push_back(
        json::to_json(testing::site_changed(site("s" + std::to_string(i), varlo_rpc::SiteStatus::Running))).value());
  auto& fake_daemon = start_fake_daemon();
  // All thousand events are scripted into the one subscription.
  fake_daemon.script("varlo_subscribe_events", Reply::subscription("1", items));
  start_supervisor();
  ASSERT_TRUE(eventually([&] { return trace_has("daemon-event", EVENTS); }));
  int next = 0;
  for (const auto& line : fake.trace.entries()) {
    if (!line.starts_with("windows.emit_to_all daemon-event ")) continue;
    // The emitted events must carry ids s0, s1, ... in exactly the daemon's order.
    EXPECT_NE(line.find("\"id\":\"s" + std::to_string(next) + "\""), std::string::npos) << line;
    ++next;
  }
  EXPECT_EQ(next, EVENTS);
  EXPECT_EQ(daemon->connection().state, ConnectionState::Connected);
  // Each event named a distinct site, so the activity holds a thousand entries.
  EXPECT_EQ(daemon->site_activity().size(), static_cast<std::size_t>(EVENTS));
}

}  // namespace
}  // namespace varlo::core::daemon
