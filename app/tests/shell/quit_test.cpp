/*
 * Checks that quitting asks the daemon to shut down and then exits the app with code 0, whatever
 * the daemon does: it may answer, not be connected, fail, or never answer within the limit. Each
 * DaemonShutdown factory returns a coroutine that records its request on the fake shell's trace.
 * run_quits drives one or more run_quit tasks on a private io_context until all of them complete.
 * stop_daemon is also checked on its own: it returns after the limit without recording an exit.
 */
#include "core/shell/quit.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "support/fake_shell.hpp"

namespace varlo::core::shell {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeShell;
using Lines = std::vector<std::string>;

// A limit no test reaches: a quit that waited for it would hang the test instead of passing.
constexpr auto NEVER = 24h;
// The stand-in for the five seconds when the daemon never answers.
constexpr auto SCALED_LIMIT = 20ms;

// How the daemon behaves when asked to shut down.
DaemonShutdown answers(FakeShell& fake) {
  // Records the request and finishes at once, as a daemon that acknowledges does.
  return [&fake]() -> asio::awaitable<void> {
    fake.trace.record("daemon varlo_shutdown");
    co_return;
  };
}

DaemonShutdown not_connected() {
  // Records nothing, so the expected trace shows no request at all when the daemon is down.
  return []() -> asio::awaitable<void> { co_return; };
}

DaemonShutdown never_answers(FakeShell& fake) {
  return [&fake]() -> asio::awaitable<void> {
    fake.trace.record("daemon varlo_shutdown");
    // A timer at the largest time point never fires, so only the limit given to run_quit or
    // stop_daemon can end the wait.
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::use_awaitable);
  };
}

DaemonShutdown fails(FakeShell& fake) {
  return [&fake]() -> asio::awaitable<void> {
    fake.trace.record("daemon varlo_shutdown");
    throw std::runtime_error("connection reset");
    // The co_return makes the lambda a coroutine, so the exception is raised when the awaitable
    // runs rather than when the lambda is called.
    co_return;
  };
}

// Runs `quits` quit tasks until all of them have asked to exit; a shutdown left hanging ends with the context.
void run_quits(FakeShell& fake, DaemonShutdown shutdown, std::chrono::steady_clock::duration limit, int quits = 1) {
  asio::io_context io;
  int finished = 0;
  for (int i = 0; i < quits; ++i) {
    asio::co_spawn(io, run_quit(fake.shell(), shutdown, limit), [&](std::exception_ptr) {
      // Stopping the context once the last task completes keeps io.run from waiting on a timer
      // that never fires; any shutdown coroutine still suspended is destroyed with io.
      if (++finished == quits) io.stop();
    });
  }
  io.run();
}

TEST(RunQuit, AsksTheDaemonToShutDownThenExitsWithZero) {
  struct Case {
    const char* name;
    std::function<DaemonShutdown(FakeShell&)> daemon;
    std::chrono::steady_clock::duration limit;
    Lines expected;
  };
  const Case cases[] = {
      {"daemon answers", answers, NEVER, {"daemon varlo_shutdown", "app.exit 0"}},
      {"daemon down: no request, at once", [](FakeShell&) { return not_connected(); }, NEVER, {"app.exit 0"}},
      {"request fails", fails, NEVER, {"daemon varlo_shutdown", "app.exit 0"}},
      {"daemon never answers: exit after the limit",
       never_answers,
       SCALED_LIMIT,
       {"daemon varlo_shutdown", "app.exit 0"}},
  };
  for (const auto& c : cases) {
    FakeShell fake;
    // The daemon factory gets this case's own FakeShell, so its recorded request lands on the
    // trace being checked.
    run_quits(fake, c.daemon(fake), c.limit);
    EXPECT_EQ(fake.trace.entries(), c.expected) << c.name;
  }
}

TEST(RunQuit, TwoQuitsEachSendTheirOwnRequest) {
  FakeShell fake;
  // Both requests are expected ahead of both exits, so neither quit task exits before the other
  // has sent its request.
  run_quits(fake, answers(fake), NEVER, 2);
  EXPECT_EQ(fake.trace.entries(),
            (Lines{"daemon varlo_shutdown", "daemon varlo_shutdown", "app.exit 0", "app.exit 0"}));
}

TEST(StopDaemon, ReturnsWithoutExiting) {
  FakeShell fake;
  asio::io_context io;
  bool stopped = false;
  // The completion handler gets a null exception pointer only when stop_daemon returned normally,
  // which here must happen after SCALED_LIMIT even though the daemon never answers.
  asio::co_spawn(io, stop_daemon(never_answers(fake), SCALED_LIMIT), [&](std::exception_ptr failure) {
    stopped = !failure;
    io.stop();
  });
  io.run();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(fake.trace.entries(), Lines{"daemon varlo_shutdown"});
}

}  // namespace
}  // namespace varlo::core::shell
