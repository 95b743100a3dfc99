#include "core/bridge/page_event_batch.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::bridge {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

TEST(PageEventBatch, HandsOverItsEventsAsPairsInTheOrderTheyCame) {
  struct Case {
    const char* what;
    Events events;
    std::string batch;
  };
  const Case cases[] = {
      {"one",
       {{"daemon-event", R"({"type":"online","data":{"online":true}})"}},
       R"([["daemon-event",{"type":"online","data":{"online":true}}]])"},
      {"several, in order, of any kind of value",
       {{"b", "2"}, {"a", "1"}, {"b", "null"}, {"c", R"("text")"}, {"d", "[1,[2]]"}},
       R"([["b",2],["a",1],["b",null],["c","text"],["d",[1,[2]]]])"},
      {"a name that needs escaping", {{"say \"hi\"\n", "{}"}}, R"([["say \"hi\"\n",{}]])"},
  };
  for (const auto& c : cases) {
    PageEventBatch batch;
    for (const auto& [event, payload] : c.events)
      batch.add(event, payload);
    auto text = batch.send();
    ASSERT_TRUE(text.has_value()) << c.what;
    EXPECT_EQ(*text, c.batch) << c.what;
    EXPECT_TRUE(varlo_rpc::json::parse_content(*text).has_value()) << c.what;
  }
}

// While the page has not taken a batch, the next one grows; it goes when the page takes the one before.
TEST(PageEventBatch, TheNextBatchWaitsUntilThePageTookTheLast) {
  PageEventBatch batch;
  EXPECT_EQ(batch.send(), std::nullopt);
  EXPECT_FALSE(batch.taken());

  EXPECT_TRUE(batch.add("a", "1"));
  EXPECT_FALSE(batch.add("a", "2"));
  EXPECT_EQ(batch.send(), R"([["a",1],["a",2]])");
  EXPECT_EQ(batch.send(), std::nullopt);

  // Out: nothing asks for a send, and nothing goes.
  EXPECT_FALSE(batch.add("a", "3"));
  EXPECT_FALSE(batch.add("a", "4"));
  EXPECT_EQ(batch.send(), std::nullopt);

  EXPECT_TRUE(batch.taken());
  EXPECT_EQ(batch.send(), R"([["a",3],["a",4]])");
  EXPECT_FALSE(batch.taken());
  EXPECT_EQ(batch.send(), std::nullopt);

  // Taken with nothing waiting: the next event asks for a send at once.
  EXPECT_TRUE(batch.add("a", "5"));
  EXPECT_EQ(batch.send(), R"([["a",5]])");
}

// Before an answer, what waits goes even though the page has not taken the last batch.
TEST(PageEventBatch, SendNowGoesWhetherOrNotTheLastWasTaken) {
  PageEventBatch batch;
  EXPECT_EQ(batch.send_now(), std::nullopt);
  batch.add("a", "1");
  EXPECT_EQ(batch.send(), R"([["a",1]])");
  batch.add("a", "2");
  EXPECT_EQ(batch.send(), std::nullopt);
  EXPECT_EQ(batch.send_now(), R"([["a",2]])");
  EXPECT_EQ(batch.send_now(), std::nullopt);
  EXPECT_FALSE(batch.taken());
}

}  // namespace
}  // namespace varlo::core::bridge
