/*
 * Tests for the daemon state the app keeps. They cover the JSON form of the connection pair, the
 * initial state, and the client slot and who holds references to the client. They check which
 * connection reports reach the tray and the page, and how the tray picture follows the connection
 * and the sites. They also cover the per-site down flags, follow ids and their stopping,
 * `RetrySignal`'s single stored permit under races, and the shutdown request sent only to a
 * connected daemon.
 */
#include "core/daemon/daemon.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/daemon_fixture.hpp"
#include "daemon/run_task.hpp"
#include "support/fake_shell.hpp"

namespace varlo::core::daemon {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using testing::run_task;
using Lines = std::vector<std::string>;
using enum ConnectionState;

// Each case must serialise to exactly its text and parse back to an equal value, so an empty error
// string stays distinct from a missing error, which becomes `null`.
TEST(DaemonConnectionJson, WritesBothMembersWithNullForNoError) {
  struct Case {
    DaemonConnection connection;
    std::string_view json;
  };
  for (const auto& c : {
           Case{{}, R"({"state":"connecting","error":null})"},
           Case{{Connected, {}}, R"({"state":"connected","error":null})"},
           Case{{Down, "The daemon connection closed"}, R"({"state":"down","error":"The daemon connection closed"})"},
           Case{{Down, ""}, R"({"state":"down","error":""})"},
       }) {
    EXPECT_EQ(json::to_json(c.connection).value(), c.json);
    EXPECT_EQ(json::from_json<DaemonConnection>(c.json).value(), c.connection) << c.json;
  }
}

TEST(Daemon, StartsConnectingWithNoClientAndNotificationsOn) {
  Daemon daemon;
  // The initial pair is Connecting with no error, and the tray shows NotRunning because nothing is
  // connected yet.
  EXPECT_EQ(daemon.connection(), (DaemonConnection{Connecting, {}}));
  EXPECT_TRUE(daemon.notify_on_down());
  EXPECT_TRUE(daemon.site_activity().empty());
  EXPECT_TRUE(daemon.site_down().empty());
  EXPECT_EQ(daemon.tray_status(), shell::TrayStatus::NotRunning);
}

TEST(Daemon, ClientFailsWithNotConnectedUntilOneIsStoredAndAfterItIsCleared) {
  Daemon daemon;
  const TunnelError not_connected{
      varlo_rpc::ErrorCode::DaemonDown, "varlo daemon is not reachable: not connected", "varlo daemon start", {}};
  // With the slot empty, `client()` fails with DaemonDown and a hint to start the daemon, not with
  // a null pointer.
  EXPECT_EQ(run_task(daemon.client()).error(), not_connected);

  auto client = std::make_shared<varlo_rpc::DaemonClient>();
  daemon.set_client(client);
  auto got = run_task(daemon.client());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get(), client.get());
  // Holding the shared pointer in the slot and in the answer shows the slot returns the same
  // object and does not copy the client.
  EXPECT_EQ(client.use_count(), 3);  // ours, the slot's and the answer's

  daemon.set_client(nullptr);
  EXPECT_EQ(run_task(daemon.client()).error(), not_connected);
  // Clearing the slot releases only its own reference; the pointer already handed out stays valid.
  EXPECT_EQ(client.use_count(), 2);  // the answer keeps its own reference
}

// One call to `set_connection` together with the trace it must produce, which is empty when
// nothing is announced.
struct Report {
  ConnectionState state;
  std::optional<std::string> error;
  Lines trace;  // what that report sends, tray first
};

// The tray lines for any state other than Connected, whatever the error.
const Lines TRAY_NOT_RUNNING = {"tray.set_picture NotRunning", "tray.set_tooltip Varlo: not running"};

// The page event always follows the tray lines for the same report.
Lines with_event(Lines tray, std::string_view payload) {
  tray.push_back("windows.emit_to_all daemon-connection " + std::string(payload));
  return tray;
}

// Each report is compared with the stored pair. `Down "refused"` twice announces once, while `Down
// ""` and `Down` with no error differ from each other and are both announced. The stored pair is
// updated even when nothing is sent, as the second check shows.
TEST(SetConnection, AnnouncesOnlyChangesOfStateOrErrorText) {
  const Report reports[] = {
      // The first report equals the initial pair: nothing.
      {Connecting, {}, {}},
      {Down, "refused", with_event(TRAY_NOT_RUNNING, R"({"state":"down","error":"refused"})")},
      {Down, "refused", {}},
      {Down, "timed out", with_event(TRAY_NOT_RUNNING, R"({"state":"down","error":"timed out"})")},
      {Down, "", with_event(TRAY_NOT_RUNNING, R"({"state":"down","error":""})")},
      {Down, {}, with_event(TRAY_NOT_RUNNING, R"({"state":"down","error":null})")},
      {Connecting, {}, with_event(TRAY_NOT_RUNNING, R"({"state":"connecting","error":null})")},
      {Connected,
       {},
       with_event({"tray.set_picture NothingRunning", "tray.set_tooltip Varlo: nothing running"},
                  R"({"state":"connected","error":null})")},
      {Connected, {}, {}},
  };
  FakeShell fake;
  fake.mount_page_events();
  fake.create_tray_icon();
  Daemon daemon;
  for (const auto& report : reports) {
    // The trace is cleared before each report so each expected trace covers only that report's
    // output.
    fake.trace.clear();
    set_connection(fake.shell(), daemon, report.state, report.error);
    EXPECT_EQ(fake.trace.entries(), report.trace) << report.error.value_or("(none)");
    EXPECT_EQ(daemon.connection(), (DaemonConnection{report.state, report.error}));
  }
}

// Connected with any site needing attention shows NeedsAttention over Running, and any state other
// than Connected shows NotRunning even with sites listed.
TEST(RefreshTrayStatus, FollowsTheConnectionAndTheSitesEveryTime) {
  using enum shell::SiteActivity;
  struct Case {
    const char* name;
    ConnectionState state;
    shell::SiteActivityMap sites;
    std::string_view picture;
  };
  const Case cases[] = {
      {"connected, no sites", Connected, {}, "NothingRunning"},
      {"connected, one running", Connected, {{"a", Running}}, "Running"},
      {"connected, running and attention", Connected, {{"a", Running}, {"b", NeedsAttention}}, "NeedsAttention"},
      {"connecting", Connecting, {{"a", Running}}, "NotRunning"},
      {"down", Down, {{"a", NeedsAttention}}, "NotRunning"},
  };
  for (const auto& c : cases) {
    FakeShell fake;
    fake.create_tray_icon();
    Daemon daemon;
    daemon.replace_connection({c.state, {}});
    daemon.replace_site_activity(c.sites);
    // The status is set a second time on purpose.
    for (int i = 0; i < 2; ++i)  // the same status is set again
      refresh_tray_status(fake.shell(), daemon);
    auto picture = "tray.set_picture " + std::string(c.picture);
    auto entries = fake.trace.entries();
    // Four entries mean each call writes both picture and tooltip even when nothing changed;
    // entries 0 and 2 are the two pictures.
    ASSERT_EQ(entries.size(), 4u) << c.name;
    EXPECT_EQ(entries[0], picture) << c.name;
    EXPECT_EQ(entries[2], picture) << c.name;
  }
}

// The exchange stores the new flag and answers the one it replaced, or nullopt when the id had
// none. Removing an id that was never there does nothing, and after a removal the id starts fresh.
TEST(Daemon, SiteDownExchangeAnswersThePreviousFlag) {
  Daemon daemon;
  EXPECT_EQ(daemon.exchange_site_down("a", true), std::nullopt);
  EXPECT_EQ(daemon.exchange_site_down("a", true), true);
  EXPECT_EQ(daemon.exchange_site_down("a", false), true);
  EXPECT_EQ(daemon.exchange_site_down("a", false), false);
  daemon.remove_site_down("a");
  daemon.remove_site_down("never there");
  EXPECT_EQ(daemon.exchange_site_down("a", true), std::nullopt);
  EXPECT_EQ(daemon.site_down(), (SiteDownMap{{"a", true}}));
}

// A follow task that runs until it is stopped and records its end.
TaskHandle follow_task(boost::asio::io_context& io, Lines& ended, std::string name) {
  // The name is a coroutine parameter rather than a lambda capture, so it is copied into the
  // coroutine frame and outlives the temporary lambda. The timer never fires on its own, and
  // `as_tuple` turns its cancellation into a value instead of an exception, so the task records
  // its name only when it is stopped.
  return spawn_stoppable(io.get_executor(), [](Lines& ended, std::string name) -> boost::asio::awaitable<void> {
    boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor,
                                      boost::asio::steady_timer::time_point::max());
    co_await forever.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    ended.push_back(name);
  }(ended, std::move(name)));
}

// Ids start at 1 and keep counting after `stop_follows`, so the next id is 4, not 1. Unfollowing
// an id that is unknown or already removed does nothing.
TEST(Daemon, FollowIdsCountUpFromOneAndUnfollowStopsOnlyThatTask) {
  boost::asio::io_context io;
  Lines ended;
  Daemon daemon;
  EXPECT_EQ(daemon.register_follow(follow_task(io, ended, "first")), 1u);
  EXPECT_EQ(daemon.register_follow(follow_task(io, ended, "second")), 2u);
  EXPECT_EQ(daemon.register_follow(follow_task(io, ended, "third")), 3u);
  // Polling starts the three tasks so each is waiting on its timer before any stop.
  io.poll();

  daemon.unfollow(2);
  daemon.unfollow(2);   // already gone: nothing
  daemon.unfollow(99);  // never issued: nothing
  io.poll();
  EXPECT_EQ(ended, Lines{"second"});

  daemon.stop_follows();
  io.poll();
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_EQ(daemon.register_follow(TaskHandle{}), 4u);
  daemon.unfollow(1);  // stopped with the others, so unknown now
}

// Permits do not add up: two notifications satisfy one wait, and the next short wait ends by its
// timer.
TEST(RetrySignal, KeepsOnePermitForTheNextWait) {
  RetrySignal retry;
  retry.notify_one();
  retry.notify_one();  // still one permit
  EXPECT_EQ(run_task(retry.wait_for(24h)), WaitEnd::retry);
  EXPECT_EQ(run_task(retry.wait_for(1ms)), WaitEnd::timer);
}

TEST(RetrySignal, WakesAWaitInProgress) {
  boost::asio::io_context io;
  RetrySignal retry;
  std::optional<WaitEnd> end;
  // The handler records how the wait ended; `poll` only starts it, so it is still waiting when
  // checked.
  boost::asio::co_spawn(io, retry.wait_for(24h), [&](std::exception_ptr, WaitEnd how) { end = how; });
  io.poll();
  EXPECT_FALSE(end);
  retry.notify_one();
  // `run_for` bounds the test at 10 seconds should the signal fail to wake the wait.
  io.run_for(10s);
  EXPECT_EQ(end, WaitEnd::retry);
}

TEST(RetrySignal, ASignalFromAnotherThreadIsNeverLost) {
  // Each round races a signal from another thread against a wait that starts at the same moment; every signal must
  // end exactly one wait, either the one in progress or the next one.
  RetrySignal retry;
  // Each round's signal must either wake the wait already running or be stored for it; a lost
  // signal would leave the 24h wait hanging.
  for (int round = 0; round < 200; ++round) {
    std::thread signaller([&] { retry.notify_one(); });
    EXPECT_EQ(run_task(retry.wait_for(24h)), WaitEnd::retry) << round;
    signaller.join();
  }
  // No permit is left over after 200 rounds, so no signal was counted twice.
  EXPECT_EQ(run_task(retry.wait_for(1ms)), WaitEnd::timer);
}

TEST(RetrySignal, ASignalThatLosesATieStaysStored) {
  // The timer is due and the signal given before the wait wakes up: either may win, and a signal that loses ends
  // the next wait at once.
  int retry_won = 0;
  int timer_won = 0;
  for (int round = 0; round < 64; ++round) {
    boost::asio::io_context io;
    RetrySignal retry;
    std::optional<WaitEnd> end;
    boost::asio::co_spawn(io, retry.wait_for(1ms), [&](std::exception_ptr, WaitEnd how) { end = how; });
    io.poll();  // the wait is in progress
    // Sleeping past the 1ms deadline makes the timer due before the signal arrives, so both are
    // ready when `run` resumes the wait.
    std::this_thread::sleep_for(2ms);
    retry.notify_one();
    io.run();
    ASSERT_TRUE(end);
    // If the signal ended the wait it was used up, so a zero-length wait ends by its timer; if the
    // timer won, the stored permit ends a 24h wait at once.
    if (*end == WaitEnd::retry) {
      ++retry_won;
      EXPECT_EQ(run_task(retry.wait_for(0ms)), WaitEnd::timer);
    } else {
      ++timer_won;
      EXPECT_EQ(run_task(retry.wait_for(24h)), WaitEnd::retry);
    }
  }
  // Both outcomes must appear within the 64 rounds, so both paths are exercised.
  EXPECT_GT(retry_won, 0);
  EXPECT_GT(timer_won, 0);
}

class DaemonShutdownTest : public testing::DaemonTest {};

// `daemon_shutdown(daemon)` gives a callable whose call returns the awaitable that `run` waits on.
// The scripted error reply is ignored: `run` returns normally. Without a stored client no request
// reaches the fake daemon.
TEST_F(DaemonShutdownTest, AsksTheConnectedDaemonOnlyAndDropsTheOutcome) {
  auto& fake_daemon = start_fake_daemon();
  fake_daemon.script("varlo_shutdown", varlo_test::Reply::error(-32000, "already stopping"));
  run([&] { return daemon_shutdown(daemon)(); });  // nobody connected: nothing is sent
  EXPECT_TRUE(fake_daemon.requests().empty());

  auto client = connect();
  ASSERT_TRUE(client);
  daemon->set_client(*client);
  run([&] { return daemon_shutdown(daemon)(); });
  auto requests = fake_daemon.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request has id 0 and no params member.
  EXPECT_EQ(requests[0].text, R"({"jsonrpc":"2.0","id":0,"method":"varlo_shutdown"})");
}

}  // namespace
}  // namespace varlo::core::daemon
