#include "core/bridge/page_event_queue.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/log.hpp"
#include "support/fake_shell.hpp"
#include "support/log_capture.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::bridge {
namespace {

using Rule = PageEventMerge::Rule;
using Lines = std::vector<std::string>;

struct Event {
  std::string name;
  std::string payload;
  PageEventMerge merge;
};

Event keep(std::string payload) {
  return {"e", std::move(payload), {}};
}
Event site(std::string id, int version) {
  return {"daemon-event", "\"" + id + std::to_string(version) + "\"", {Rule::latest, "site:" + id}};
}
Event removed(std::string id) {
  return {"daemon-event", "\"-" + id + "\"", {Rule::ends_latest, "site:" + id}};
}
Event line(std::string source, int n, std::string name = "daemon-event") {
  return {std::move(name), "\"" + source + std::to_string(n) + "\"", {Rule::log_line, source}};
}

class PageEventQueueTest : public ::testing::Test {
 protected:
  // For the cases about order and content: batches leave as soon as the page has taken the last.
  static constexpr PageEventQueue::Limits unpaced{.batch_gap = {}};
  testing::FakeClock clock;
  shell::PageFlow flow{clock};
};

TEST_F(PageEventQueueTest, WaitingEventsGiveWayAsTheirRulesSay) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::string batch;
    std::size_t skipped;
  };
  const Case cases[] = {
      {"one",
       {keep(R"({"type":"online","data":{"online":true}})")},
       R"([["e",{"type":"online","data":{"online":true}}]])",
       0},
      {"other events in order, of any kind of value",
       {{"b", "2", {}}, {"a", "1", {}}, {"b", "null", {}}, {"c", R"("text")", {}}, {"d", "[1,[2]]", {}}},
       R"([["b",2],["a",1],["b",null],["c","text"],["d",[1,[2]]]])",
       0},
      {"a name that needs escaping", {{"say \"hi\"\n", "{}", {}}}, R"([["say \"hi\"\n",{}]])", 0},
      {"interleaved sites: each site's latest state in the place of its first",
       {site("a", 1), site("b", 1), keep("1"), site("a", 2), site("c", 1), site("b", 2), site("a", 3)},
       R"([["daemon-event","a3"],["daemon-event","b2"],["e",1],["daemon-event","c1"]])",
       0},
      {"a site removed while its change waits, then created again",
       {site("a", 1), site("b", 1), removed("a"), site("a", 2), site("b", 2), site("a", 3)},
       R"([["daemon-event","a1"],["daemon-event","b2"],["daemon-event","-a"],["daemon-event","a3"]])",
       0},
      {"a removal of a site that has no change waiting",
       {removed("a"), site("a", 1), site("a", 2)},
       R"([["daemon-event","-a"],["daemon-event","a2"]])",
       0},
      {"log lines over the cap: the oldest of their source go, both kinds counted together",
       {line("x", 1), line("y", 1), line("x", 2, "followed-log"), keep("1"), line("x", 3), line("x", 4, "followed-log"),
        line("x", 5), line("y", 2)},
       R"([["daemon-event","y1"],["e",1],["daemon-event","x3"],["followed-log","x4"],["daemon-event","x5"],)"
       R"(["daemon-event","y2"]])",
       2},
  };
  for (const auto& c : cases) {
    testing::LogCapture log({log::DAEMON_TARGET});
    clock.advance(std::chrono::seconds(10));
    PageEventQueue queue(flow, {.lines_per_source = 3});
    for (const auto& event : c.events)
      queue.add(event.name, event.payload, event.merge);
    auto text = queue.send();
    ASSERT_TRUE(text.has_value()) << c.what;
    EXPECT_EQ(*text, c.batch) << c.what;
    EXPECT_TRUE(varlo_rpc::json::parse_content(*text).has_value()) << c.what;
    EXPECT_EQ(log.lines(), c.skipped == 0
                               ? Lines{}
                               : Lines{"warning skipped " + std::to_string(c.skipped) + " log lines for the page"})
        << c.what;
  }
}

// While the page has not taken a batch, the next one gathers; it goes when the page takes the one before.
TEST_F(PageEventQueueTest, TheNextBatchWaitsUntilThePageTookTheLast) {
  PageEventQueue queue(flow, unpaced);
  EXPECT_EQ(queue.send(), std::nullopt);
  EXPECT_FALSE(queue.taken());

  EXPECT_TRUE(queue.add("a", "1", {}));
  EXPECT_FALSE(queue.add("a", "2", {}));  // the send is arranged already
  EXPECT_EQ(queue.send(), R"([["a",1],["a",2]])");
  EXPECT_EQ(queue.send(), std::nullopt);

  // Out: nothing asks for a send, and nothing goes.
  EXPECT_FALSE(queue.add("a", "3", {}));
  EXPECT_FALSE(queue.add("a", "4", {}));
  EXPECT_EQ(queue.send(), std::nullopt);

  EXPECT_TRUE(queue.taken());
  EXPECT_FALSE(queue.taken());  // arranged once
  EXPECT_EQ(queue.send(), R"([["a",3],["a",4]])");
  EXPECT_FALSE(queue.taken());
  EXPECT_EQ(queue.send(), std::nullopt);

  // Taken with nothing waiting: the next event asks for a send at once.
  EXPECT_TRUE(queue.add("a", "5", {}));
  EXPECT_EQ(queue.send(), R"([["a",5]])");
}

// Under a stream a page gets at most one batch per gap, however fast it takes them; an answer does not wait for the
// gap, and a single event after a quiet spell leaves at once.
TEST_F(PageEventQueueTest, BatchesLeaveAtMostOncePerGap) {
  using std::chrono::milliseconds;
  PageEventQueue queue(flow, {.batch_gap = milliseconds(100)});
  EXPECT_TRUE(queue.add("a", "1", {}));
  EXPECT_EQ(queue.send(), R"([["a",1]])");
  EXPECT_EQ(queue.gap_left(), milliseconds(0));  // nothing waits

  clock.advance(milliseconds(30));
  EXPECT_FALSE(queue.add("a", "2", {}));
  EXPECT_TRUE(queue.taken());
  EXPECT_EQ(queue.send(), std::nullopt);
  EXPECT_EQ(queue.gap_left(), milliseconds(70));
  EXPECT_FALSE(queue.add("a", "3", {}));  // the send stays arranged: the caller tries again after the gap
  clock.advance(milliseconds(69));
  EXPECT_EQ(queue.send(), std::nullopt);
  clock.advance(milliseconds(1));
  EXPECT_EQ(queue.gap_left(), milliseconds(0));
  EXPECT_EQ(queue.send(), R"([["a",2],["a",3]])");

  // An answer takes along what waits, gap or not; the send arranged for the gap then finds nothing.
  EXPECT_FALSE(queue.taken());
  EXPECT_TRUE(queue.add("a", "4", {}));
  EXPECT_EQ(queue.send(), std::nullopt);
  EXPECT_EQ(queue.send_now(), R"([["a",4]])");
  EXPECT_FALSE(queue.taken());
  clock.advance(milliseconds(100));
  EXPECT_FALSE(queue.add("a", "5", {}));
  EXPECT_EQ(queue.send(), R"([["a",5]])");

  // After a quiet spell the next event leaves at once.
  EXPECT_FALSE(queue.taken());
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(queue.add("a", "6", {}));
  EXPECT_EQ(queue.gap_left(), milliseconds(0));
  EXPECT_EQ(queue.send(), R"([["a",6]])");
}

// An answer takes what waits along before it, even though the page has not taken the last batch; the send arranged
// earlier then finds nothing.
TEST_F(PageEventQueueTest, AnAnswerAfterEventsTakesThemAlongFirst) {
  PageEventQueue queue(flow, unpaced);
  EXPECT_EQ(queue.send_now(), std::nullopt);
  EXPECT_TRUE(queue.add("a", "1", {}));
  EXPECT_EQ(queue.send(), R"([["a",1]])");
  queue.add("daemon-event", R"("a1")", site("a", 1).merge);
  queue.add("a", "2", {});
  EXPECT_EQ(queue.send(), std::nullopt);
  EXPECT_EQ(queue.send_now(), R"([["daemon-event","a1"],["a",2]])");
  EXPECT_EQ(queue.send_now(), std::nullopt);
  // A change after the answer's batch no longer merges into what left.
  queue.add("daemon-event", R"("a2")", site("a", 2).merge);
  EXPECT_TRUE(queue.taken());
  EXPECT_EQ(queue.send(), R"([["daemon-event","a2"]])");
}

// A send arranged for the gap may find that an answer took the batch out meanwhile. That try ends the arrangement, so
// the page's taking that batch arranges the next send: the events after it do not wait for another answer.
TEST_F(PageEventQueueTest, ASendTriedWhileAnAnswersBatchIsOutLeavesTheNextToThePage) {
  using std::chrono::milliseconds;
  PageEventQueue queue(flow, {.batch_gap = milliseconds(100)});
  EXPECT_TRUE(queue.add("a", "1", {}));
  EXPECT_EQ(queue.send(), R"([["a",1]])");
  clock.advance(milliseconds(30));
  EXPECT_FALSE(queue.taken());
  EXPECT_TRUE(queue.add("a", "2", {}));
  EXPECT_EQ(queue.send(), std::nullopt);  // held by the gap: the caller tries again after it
  EXPECT_EQ(queue.send_now(), R"([["a",2]])");

  clock.advance(milliseconds(70));
  EXPECT_FALSE(queue.add("a", "3", {}));  // out
  EXPECT_EQ(queue.send(), std::nullopt);  // the caller's try after the gap
  clock.advance(milliseconds(30));
  EXPECT_EQ(queue.send(), std::nullopt);  // and again, for the gap after the answer's batch
  EXPECT_TRUE(queue.taken()) << "the page took the answer's batch, and a later event waits without a send arranged";
  EXPECT_EQ(queue.send(), R"([["a",3]])");
}

// Past the limit the relays are held until the page has taken what waits; a source's capped lines alone never get
// there.
TEST_F(PageEventQueueTest, HoldsTheRelaysPastTheLimitUntilThePageTookTheQueue) {
  PageEventQueue queue(flow, {.lines_per_source = 2, .held_bytes = 40});
  for (int i = 0; i < 100; ++i)
    queue.add("log", "\"0123456789\"", {Rule::log_line, "x"});  // 15 bytes a line, two of them waiting
  EXPECT_FALSE(flow.held());
  queue.add("e", "\"01234567\"", {});  // 41 bytes
  EXPECT_TRUE(flow.held());

  boost::asio::io_context io;
  bool room = false;
  boost::asio::co_spawn(io, flow.room(), [&](std::exception_ptr failure) { room = !failure; });
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(room);

  // Sent, though not yet taken: what waits is empty again.
  ASSERT_TRUE(queue.send().has_value());
  EXPECT_FALSE(flow.held());
  io.restart();
  io.run();
  EXPECT_TRUE(room);
}

TEST_F(PageEventQueueTest, ReportsSkippedLinesAtMostOncePerSecond) {
  testing::LogCapture log({log::DAEMON_TARGET});
  PageEventQueue main(flow, {.lines_per_source = 1, .batch_gap = {}});
  PageEventQueue popover(flow, {.lines_per_source = 1, .batch_gap = {}});
  for (auto* queue : {&main, &popover}) {
    for (int i = 0; i < 4; ++i)
      queue->add("log", "1", {Rule::log_line, "x"});
    queue->send();
  }
  EXPECT_EQ(log.lines(), Lines{"warning skipped 3 log lines for the page"});

  // The popover's lines are told with the next batch that skips, a second after the last warning.
  clock.advance(std::chrono::milliseconds(999));
  main.taken();
  main.add("log", "1", {Rule::log_line, "x"});
  main.add("log", "2", {Rule::log_line, "x"});
  main.send();
  EXPECT_EQ(log.lines().size(), 1u);
  clock.advance(std::chrono::seconds(5));
  main.taken();
  main.add("e", "1", {});
  main.send();
  EXPECT_EQ(log.lines().size(), 1u);
  main.taken();
  main.add("log", "1", {Rule::log_line, "x"});
  main.add("log", "2", {Rule::log_line, "x"});
  main.send();
  EXPECT_EQ(log.lines(),
            (Lines{"warning skipped 3 log lines for the page", "warning skipped 5 log lines for the page"}));
}

// An event other than a log line is never cut or skipped, however large: a site change near the message size waits
// whole, holds the relays at once under the default hold, and leaves whole in the next batch.
TEST_F(PageEventQueueTest, ALargeSiteChangeWaitsWholeAndHoldsTheRelays) {
  PageEventQueue queue(flow);
  const std::string change = "\"" + std::string(std::size_t{9} << 20, 's') + "\"";
  queue.add("daemon-event", change, {Rule::latest, "site:a"});
  EXPECT_TRUE(flow.held());
  EXPECT_EQ(queue.send(), "[[\"daemon-event\"," + change + "]]");
  EXPECT_FALSE(flow.held());
}

}  // namespace
}  // namespace varlo::core::bridge
