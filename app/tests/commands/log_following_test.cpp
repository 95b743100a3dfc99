/*
 * Exercises the logs_follow and logs_unfollow commands against a fake daemon. Each follow
 * subscribes to the daemon's log stream and gets a numeric id. A relay then sends every line to
 * all windows as a followed-log event until the follow is unfollowed, its stream breaks or the
 * connection closes. The tests script the daemon's replies in order, push more lines into a named
 * subscription and read what reached the windows from the shell's trace. The helpers build a
 * daemon line and the event text expected for it, and count the unsubscribe requests the fake
 * daemon received.
 */
#include "core/commands/log_following.hpp"

#include <gtest/gtest.h>

#include <set>

#include "command_fixture.hpp"
#include "core/daemon/long_lines.hpp"
#include "core/daemon/relay.hpp"

namespace varlo::core::testing {
namespace {

using Lines = std::vector<std::string>;
using varlo_test::Reply;

// Builds a daemon log line with a +00:00 offset and an extra field, while followed() expects the
// same line with a Z offset and no extra field. These tests therefore also check that the relay
// re-encodes each line rather than passing it through.
std::string line(const char* message) {
  return std::string(R"({"at":"2026-01-02T03:04:05+00:00","level":"info","source":"blog","message":")") + message +
         R"(","extra":1})";
}

// The event the page receives for `message` of the follow `id`.
std::string followed(int id, const char* message) {
  return "windows.emit_to_all followed-log {\"follow\":" + std::to_string(id) +
         R"(,"line":{"at":"2026-01-02T03:04:05Z","level":"info","source":"blog","message":")" + message + "\"}}";
}

class LogFollowingTest : public CommandTest {
 protected:
  // Counts unsubscribe requests among everything the fake daemon has received so far; each request
  // adds a bool, 1 or 0.
  std::size_t unsubscribes() {
    std::size_t count = 0;
    for (const auto& request : fake_daemon.requests())
      count += request.method == "varlo_unsubscribe_logs";
    return count;
  }
};

TEST_F(LogFollowingTest, RelaysEveryLineToEveryWindowInOrderUntilUnfollowed) {
  connect();
  // The subscription reply itself carries the line "first", which must reach the page before any
  // pushed line.
  fake_daemon.script("varlo_subscribe_logs", Reply::subscription(R"("sub-1")", {line("first")}));
  fake_daemon.script("varlo_sites", Reply::result("[]"));
  EXPECT_EQ(invoke("logs_follow", R"({"query":{"source":"blog","colour":"red"}})").answer, (CommandAnswer{true, "1"}));
  auto subscribe = fake_daemon.wait_for("varlo_subscribe_logs");
  ASSERT_TRUE(subscribe);
  // Only the known query field is passed on; the unknown "colour" is dropped before the request
  // goes out.
  EXPECT_EQ(subscribe->params, R"([{"source":"blog"}])");

  fake_daemon.push(R"("sub-1")", {line("second"), line("third")});
  // Three events in the order the daemon sent them, all tagged with follow 1.
  EXPECT_EQ(trace_once(3), (Lines{followed(1, "first"), followed(1, "second"), followed(1, "third")}));

  // A successful unfollow answers JSON null.
  EXPECT_EQ(invoke("logs_unfollow", R"({"follow":1})").answer, (CommandAnswer{true, "null"}));
  // The stopped relay lets its subscription go at once, without waiting for another line.
  auto unsubscribe = fake_daemon.wait_for("varlo_unsubscribe_logs");
  ASSERT_TRUE(unsubscribe);
  EXPECT_EQ(unsubscribe->params, R"(["sub-1"])");
  // Unfollowing again changes nothing: after a round trip that follows it, still one unsubscribe and no new line.
  EXPECT_EQ(invoke("logs_unfollow", R"({"follow":1})").answer, (CommandAnswer{true, "null"}));
  EXPECT_EQ(invoke("sites").answer, (CommandAnswer{true, "[]"}));
  EXPECT_EQ(unsubscribes(), 1u);
  // The trace holds only the three earlier events, so no line was emitted after the stop.
  EXPECT_EQ(fake.trace.entries(), (Lines{followed(1, "first"), followed(1, "second"), followed(1, "third")}));
}

TEST_F(LogFollowingTest, UnfollowingWhileLinesArriveIsSafe) {
  constexpr int FOLLOWS = 100;
  auto subscription = [](int follow) { return "\"f" + std::to_string(follow) + "\""; };
  connect();
  // One scripted reply per follow, taken in order, so follow n gets subscription "fn".
  for (int follow = 1; follow <= FOLLOWS; ++follow)
    fake_daemon.script("varlo_subscribe_logs", Reply::subscription(subscription(follow)));
  for (int follow = 1; follow <= FOLLOWS; ++follow) {
    ASSERT_EQ(invoke("logs_follow", R"({"query":{}})").answer, (CommandAnswer{true, std::to_string(follow)}));
    // Two lines are pushed just before each unfollow so that the stop races their delivery.
    fake_daemon.push(subscription(follow), {line("racing"), line("racing")});
    ASSERT_EQ(invoke("logs_unfollow", R"({"follow":)" + std::to_string(follow) + "}").answer,
              (CommandAnswer{true, "null"}));
  }
  // Each stop crossed the lines on their way, and no further line came: every stopped relay let its subscription go
  // at once.
  EXPECT_EQ(fake_daemon.wait_for_requests(2 * FOLLOWS).size(), 2u * FOLLOWS);
  // Exactly one unsubscribe per follow, none doubled by the racing lines.
  EXPECT_EQ(unsubscribes(), static_cast<std::size_t>(FOLLOWS));
}

TEST_F(LogFollowingTest, EachFollowHasItsOwnIdAndSubscription) {
  connect();
  fake_daemon.script("varlo_subscribe_logs", Reply::subscription(R"("a")"));
  fake_daemon.script("varlo_subscribe_logs", Reply::subscription(R"("b")"));
  // Ids count up from 1 per successful follow and replies are taken in script order, so id 1 maps
  // to "a" and id 2 to "b".
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer, (CommandAnswer{true, "1"}));
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer, (CommandAnswer{true, "2"}));

  fake_daemon.push(R"("a")", {line("once")});
  EXPECT_EQ(trace_once(1), Lines{followed(1, "once")});
  fake_daemon.push(R"("b")", {line("once")});
  // The trace accumulates: the second read still holds the first event, and a line on "b" is
  // tagged only with follow 2.
  EXPECT_EQ(trace_once(2), (Lines{followed(1, "once"), followed(2, "once")}));
}

TEST_F(LogFollowingTest, FailsWithoutRegisteringWhenNotConnectedOrRefused) {
  // Without a connection the command fails with a daemon_down error and a hint.
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer,
            (CommandAnswer{false, R"({"code":"daemon_down","hint":"varlo daemon start",)"
                                  R"("message":"varlo daemon is not reachable: not connected"})"}));
  connect();
  fake_daemon.script("varlo_subscribe_logs", Reply::error(-32000, "refused", R"({"code":"usage","message":"no"})"));
  fake_daemon.script("varlo_subscribe_logs", Reply::subscription(R"("s")"));
  // The daemon error's data object is handed back to the page unchanged as the failure answer.
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer,
            (CommandAnswer{false, R"({"code":"usage","message":"no"})"}));
  // Neither failure took an id.
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer, (CommandAnswer{true, "1"}));
}

TEST_F(LogFollowingTest, AnUnreadableItemEndsTheRelayAndItsEntryStaysUntilUnfollowed) {
  connect();
  fake_daemon.script("varlo_subscribe_logs", Reply::subscription(R"("s")"));
  fake_daemon.script("varlo_sites", Reply::result("[]"));
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer, (CommandAnswer{true, "1"}));
  // The middle item lacks the fields of a log line, so it cannot be read. "kept" is relayed, the
  // relay stops at the bad item, and "after" is never emitted.
  fake_daemon.push(R"("s")", {line("kept"), R"({"level":"loud"})", line("after")});

  // The relay unsubscribes on its own when it ends, before any unfollow.
  auto unsubscribe = fake_daemon.wait_for("varlo_unsubscribe_logs");
  ASSERT_TRUE(unsubscribe);
  EXPECT_EQ(unsubscribe->params, R"(["s"])");
  // The entry survives the ended relay, so unfollowing it still succeeds.
  EXPECT_EQ(invoke("logs_unfollow", R"({"follow":1})").answer, (CommandAnswer{true, "null"}));
  // A round trip after the unfollow: no second unsubscribe went out before it.
  EXPECT_EQ(invoke("sites").answer, (CommandAnswer{true, "[]"}));
  EXPECT_EQ(unsubscribes(), 1u);
  EXPECT_EQ(fake.trace.entries(), Lines{followed(1, "kept")});
}

TEST_F(LogFollowingTest, AClosedConnectionEndsTheStreamsAndTheNextConnectionFollowsAfresh) {
  connect();
  for (const char* id : {R"("a")", R"("b")", R"("c")"})
    fake_daemon.script("varlo_subscribe_logs", Reply::subscription(id, {line("before")}));
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer, (CommandAnswer{true, "1"}));
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer, (CommandAnswer{true, "2"}));
  auto first = trace_once(2);
  // Two relays run side by side, so their events are compared as a set, not in order.
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()),
            (std::set<std::string>{followed(1, "before"), followed(2, "before")}));

  fake_daemon.close_connections();
  ASSERT_TRUE(fake_daemon.wait_for_disconnect(0));
  // What the supervisor does once the connection has ended: the follows go with it.
  daemon->set_client(nullptr);
  daemon->stop_follows();
  // Unfollowing a follow that was already stopped still answers null.
  EXPECT_EQ(invoke("logs_unfollow", R"({"follow":2})").answer, (CommandAnswer{true, "null"}));
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer,
            (CommandAnswer{false, R"({"code":"daemon_down","hint":"varlo daemon start",)"
                                  R"("message":"varlo daemon is not reachable: not connected"})"}));

  connect();
  // Ids keep counting across connections: the new follow gets 3, not 1.
  EXPECT_EQ(invoke("logs_follow", R"({"query":{}})").answer, (CommandAnswer{true, "3"}));
  auto lines = trace_once(3);
  // The two earlier events plus the new one, with the new follow's line last.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], followed(3, "before"));
  // connect() opened a second connection rather than reusing the closed one.
  EXPECT_EQ(fake_daemon.connections(), 2u);
}

// A line too long for the pages reads the same whichever way it reaches them, a `logs` answer, a followed line or a
// `log` event, so the page's cache takes it as one line: cut once, by the same rule, at a character boundary.
TEST_F(LogFollowingTest, ALongLineReadsTheSameByEveryWayToThePage) {
  // One byte short of the kept length, so the two-byte é straddles the cut and is dropped whole.
  // That drops 2 bytes for é plus 100 for the b's, which gives the 102 expected below.
  const std::string start(daemon::LOG_MESSAGE_KEPT - 1, 'a');
  const std::string text = R"({"at":"2026-01-02T03:04:05Z","level":"info","source":"blog","message":")" + start + "é" +
                           std::string(100, 'b') + R"("})";
  connect();
  fake_daemon.script("varlo_logs", Reply::result("[" + text + "]"));
  fake_daemon.script("varlo_subscribe_logs", Reply::subscription(R"("sub-1")", {text}));

  auto answered = invoke("logs", R"({"query":{"source":"blog"}})").answer;
  ASSERT_TRUE(answered && answered->ok);
  auto answer = varlo_rpc::json::from_json<std::vector<varlo_rpc::LogLine>>(answered->json);
  // Prints the start of the answer if it does not parse as exactly one line.
  ASSERT_TRUE(answer && answer->size() == 1u) << answered->json.substr(0, 200);
  ASSERT_EQ(invoke("logs_follow", R"({"query":{"source":"blog"}})").answer, (CommandAnswer{true, "1"}));
  auto event = varlo_rpc::json::from_json<varlo_rpc::Event>(R"({"type":"log","data":)" + text + "}");
  ASSERT_TRUE(event);
  // The same line arrives a third way, as a daemon log event relayed to every window.
  daemon::relay_event(fake.shell(), *daemon, *event);

  // The relays' lines as the pages receive them, in whichever order they came.
  std::optional<varlo_rpc::LogLine> followed_line, event_line;
  for (const auto& entry : trace_once(2)) {
    constexpr std::string_view FOLLOWED = "windows.emit_to_all followed-log ";
    constexpr std::string_view EVENT = "windows.emit_to_all daemon-event ";
    if (entry.starts_with(FOLLOWED)) {
      if (auto followed = varlo_rpc::json::from_json<commands::FollowedLog>(entry.substr(FOLLOWED.size())))
        followed_line = followed->line;
    } else if (entry.starts_with(EVENT)) {
      if (auto relayed = varlo_rpc::json::from_json<varlo_rpc::Event>(entry.substr(EVENT.size())))
        if (auto* line = std::get_if<varlo_rpc::LogLine>(&relayed->payload)) event_line = *line;
    }
  }
  ASSERT_TRUE(followed_line && event_line);
  EXPECT_EQ(followed_line->message, start + "… [102 more bytes]");
  // All three paths must yield equal lines, cut the same way.
  EXPECT_EQ(answer->front(), *followed_line);
  EXPECT_EQ(*event_line, *followed_line);
}

}  // namespace
}  // namespace varlo::core::testing
