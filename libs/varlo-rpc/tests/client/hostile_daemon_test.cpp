// The client against daemons that break the rules of the wire, and the close handshake when the client lets go.
#include <atomic>
#include <boost/asio/detached.hpp>

#include "client_fixture.hpp"
#include "varlo_rpc/client/daemon_client.hpp"

namespace varlo_rpc {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using testing::ClientTest;
using varlo_test::Opcode;
using varlo_test::RawFrame;
using varlo_test::Reply;

TunnelError down(const std::string& text) {
  return TunnelError::daemon_down(text);
}

// The literal {id} stands where the request's id goes. The calls only succeed if the scripted
// daemon puts the matching id there.
std::string answer(const std::string& result) {
  return R"({"jsonrpc":"2.0","id":{id},"result":)" + result + "}";
}

// Depth d gives 2d characters; for example, 3 gives "[[[]]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Builds a notification shaped like a subscription item. A "result" member carries an item, while
// an "error" member ends the subscription.
std::string subscription_message(const std::string& id, const std::string& member) {
  return R"({"jsonrpc":"2.0","method":"varlo_subscribe_events","params":{"subscription":)" + id + "," + member + "}}";
}

TEST_F(ClientTest, FramesThatBreakTheProtocolEndTheConnectionWithTheirReason) {
  struct Case {
    const char* what;
    std::vector<RawFrame> frames;
    std::string reason;
  };
  const std::string invalid_utf8 = R"({"jsonrpc":"2.0","id":{id},"result":")" + std::string("\xc3\x28") + "\"}";
  // The first four reasons come from the WebSocket layer and the binary case from the JSON reader.
  // The deeply nested id is reported as an unknown id, shortened to its first 64 characters and an
  // ellipsis.
  const Case cases[] = {
      {"text that is not UTF-8", {{Opcode::text, invalid_utf8}}, "The WebSocket frame payload was not valid utf8"},
      {"a continuation without a start",
       {{Opcode::continuation, answer("1")}},
       "The WebSocket continuation frame was unexpected"},
      {"a fragmented ping", {{Opcode::ping, "x", false}}, "The WebSocket control frame was fragmented"},
      {"a reserved opcode",
       {{static_cast<Opcode>(0x3), answer("1")}},
       "The WebSocket frame contained an illegal opcode"},
      {"a binary message that is not UTF-8",
       {{Opcode::binary, invalid_utf8}},
       "invalid message from the daemon: invalid unicode code point at line 1 column 35"},
      {"an id nested ten thousand deep",
       {{Opcode::text, R"({"jsonrpc":"2.0","id":)" + nested(10'000) + R"(,"result":1})"}},
       "invalid message from the daemon: request id " + std::string(64, '[') + "… is not one of ours"},
  };
  start_daemon();
  // Each case opens a new connection in order, so i is also the daemon's connection number passed
  // to wait_for_disconnect.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    std::string method = "varlo_case_" + std::to_string(i);
    daemon_->script(method, Reply::frames(c.frames));
    auto client = connect();
    // The pending call fails as "daemon down" with the protocol reason.
    EXPECT_EQ(call<json::RawJson>(*client, method).error(), down(c.reason)) << c.what;
    // The same reason comes back as the client's transport error once it has closed.
    EXPECT_EQ(run([&] { return client->wait_until_closed(); }), ClientError::transport(c.reason)) << c.what;
    // The client failed the connection with a close frame of its own.
    EXPECT_EQ(daemon_->wait_for_disconnect(i), true) << c.what;
  }
}

// All cases share one connection. Each must leave it open and still deliver the scripted answer 1.
TEST_F(ClientTest, FramesTheRulesAllowAreTakenOrIgnored) {
  struct Case {
    const char* what;
    std::vector<RawFrame> frames;
  };
  const Case cases[] = {
      {"a ping before the answer", {{Opcode::ping, "are you there"}, {Opcode::text, answer("1")}}},
      {"an answer in three fragments",
       {{Opcode::text, R"({"jsonrpc":"2.0",)", false},
        {Opcode::continuation, R"("id":{id},)", false},
        {Opcode::continuation, R"("result":1})"}}},
      {"a ping between fragments",
       {{Opcode::text, R"({"jsonrpc":"2.0","id":{id},)", false},
        {Opcode::ping, ""},
        {Opcode::continuation, R"("result":1})"}}},
      {"an answer as a binary message", {{Opcode::binary, answer("1")}}},
      {"an item of a subscription never made",
       {{Opcode::text, subscription_message("77", R"("result":{"type":"keys_changed"})")},
        {Opcode::text, answer("1")}}},
      {"the end of a subscription never made",
       {{Opcode::text, subscription_message("77", R"("error":"gone")")}, {Opcode::text, answer("1")}}},
      {"a notification without parameters",
       {{Opcode::text, R"({"jsonrpc":"2.0","method":"varlo_hello"})"}, {Opcode::text, answer("1")}}},
      {"a pong nobody asked for", {{Opcode::pong, "x"}, {Opcode::text, answer("1")}}},
  };
  start_daemon();
  auto client = connect();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string method = "varlo_case_" + std::to_string(i);
    daemon_->script(method, Reply::frames(cases[i].frames));
    auto result = call<json::RawJson>(*client, method);
    ASSERT_TRUE(result) << cases[i].what << ": " << result.error().message;
    EXPECT_EQ(result->text, "1") << cases[i].what;
  }
  // No case closed the connection or caused a reconnect.
  EXPECT_FALSE(client->is_closed());
  EXPECT_EQ(daemon_->connections(), 1u);
}

// Unlike a nested id, a result that is too deep fails only its own call with a parse error. The
// next call on the same connection still succeeds.
TEST_F(ClientTest, ResultNestedBeyondTheDepthBudgetFailsOnlyItsCall) {
  start_daemon();
  daemon_->script("varlo_deep", Reply::result(nested(100'000)));
  daemon_->script("varlo_sites", Reply::result("[]"));
  auto client = connect();
  auto deep = run([&] { return client->call<json::Value>("varlo_deep"); });
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, ClientError::Kind::parse);
  EXPECT_NE(deep.error().display().find("recursion limit exceeded"), std::string::npos) << deep.error().display();
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
}

class HostileSubscriptionTest : public ClientTest {
 protected:
  using Stream = Subscription<std::uint32_t>;

  Stream subscribe(DaemonClient& client) {
    // "u_events" is the unsubscribe method, as requests_for counts it to detect unsubscribe calls.
    auto stream = run([&] { return client.subscribe<std::uint32_t>("varlo_subscribe_events", {}, "u_events"); });
    EXPECT_TRUE(stream.has_value());
    // On failure the test has already recorded it, so an empty stream is returned and the test
    // body continues.
    return stream ? std::move(*stream) : Stream();
  }

  // Every item until the stream ends (at most `limit`).
  std::vector<std::uint32_t> drain(Stream& stream, std::size_t limit = 100) {
    // A false outer result ends the drain. An empty inner value is skipped and does not count
    // toward limit.
    return run([&]() -> asio::awaitable<std::vector<std::uint32_t>> {
      std::vector<std::uint32_t> got;
      while (got.size() < limit) {
        auto item = co_await stream.next();
        if (!item) break;
        if (*item) got.push_back(**item);
      }
      co_return got;
    });
  }

  std::size_t requests_for(const std::string& method) {
    std::size_t n = 0;
    for (const auto& r : daemon_->requests())
      n += r.method == method;
    return n;
  }
};

TEST_F(HostileSubscriptionTest, DaemonEndingASubscriptionEndsItsStreamAfterItsItems) {
  start_daemon();
  // Subscription "7" delivers items 1 and 2.
  daemon_->script("varlo_subscribe_events", Reply::subscription("7", {"1", "2"}));
  // The end notification is sent before the call's answer, so the client has seen it by the time
  // call returns.
  daemon_->script("varlo_end_it",
                  Reply::frames({{Opcode::text, subscription_message("7", R"("error":{"message":"stopping"})")},
                                 {Opcode::text, answer("null")}}));
  auto client = connect();
  auto stream = subscribe(*client);
  EXPECT_TRUE(call<void>(*client, "varlo_end_it"));
  // Both items come out before the stream ends on the daemon's error.
  EXPECT_EQ(drain(stream), (std::vector<std::uint32_t>{1, 2}));
  stream = Stream();  // let go: the daemon ended it, so no unsubscribe call follows
  // A second end for a subscription the client no longer has is ignored, and the connection stays
  // open.
  EXPECT_TRUE(call<void>(*client, "varlo_end_it"));
  EXPECT_EQ(requests_for("u_events"), 0u);
  EXPECT_FALSE(client->is_closed());
}

TEST_F(HostileSubscriptionTest, ItemsForALetGoSubscriptionAreDropped) {
  start_daemon();
  daemon_->script("varlo_subscribe_events", Reply::subscription("7"));
  daemon_->script("varlo_subscribe_events", Reply::subscription("8"));
  daemon_->script("varlo_late", Reply::frames({{Opcode::text, subscription_message("7", R"("result":5)")},
                                               {Opcode::text, subscription_message("8", R"("result":6)")},
                                               {Opcode::text, answer("null")}}));
  auto client = connect();
  auto gone = subscribe(*client);
  auto kept = subscribe(*client);
  gone = Stream();
  // Waiting for the unsubscribe request ensures "7" is already let go when its late item arrives.
  ASSERT_TRUE(daemon_->wait_for("u_events"));
  EXPECT_TRUE(call<void>(*client, "varlo_late"));
  // Only subscription 8's item reaches a stream; the item for 7 is dropped without closing the
  // connection.
  EXPECT_EQ(drain(kept, 1), std::vector<std::uint32_t>{6});
  EXPECT_FALSE(client->is_closed());
}

// ---- letting go -------------------------------------------------------------------------------------------------

TEST_F(ClientTest, LettingGoSendsACloseFrame) {
  start_daemon();
  auto client = connect();
  // Destroying the client must close connection 0 with a close frame.
  client.reset();
  EXPECT_EQ(daemon_->wait_for_disconnect(0), true);
}

// 40 clients × 16 calls give 640 calls. Each must end either answered or with the closed-by-client
// error, never any other way.
TEST_F(ClientTest, ClientsLettingGoWhileCallsAndItemsAreInFlightCloseWithAHandshake) {
  constexpr std::size_t CLIENTS = 40;
  constexpr std::size_t CALLS = 16;
  start_daemon();
  // Answers come while the client lets go, and items keep arriving.
  daemon_->script("varlo_subscribe_events", Reply::subscription("1", std::vector<std::string>(200, "1")));
  // The 1 ms delay lets answers overlap the moment each client lets go.
  daemon_->script("varlo_slow", Reply::result("1").after(milliseconds(1)));
  const TunnelError closed_by_us = down("the connection was closed by the client");
  std::atomic<std::size_t> answered{0};
  std::atomic<std::size_t> closed{0};
  std::atomic<std::size_t> other{0};
  // Clients connect one at a time, so connection number i matches the loop index.
  for (std::size_t i = 0; i < CLIENTS; ++i) {
    auto client = connect();
    auto stream = run([&] { return client->subscribe<std::uint32_t>("varlo_subscribe_events", {}, "u_events"); });
    ASSERT_TRUE(stream);
    std::vector<std::future<void>> calls;
    for (std::size_t k = 0; k < CALLS; ++k) {
      calls.push_back(asio::co_spawn(
          io_,
          [&, call = client->call<json::RawJson>("varlo_slow")]() mutable -> asio::awaitable<void> {
            auto r = co_await std::move(call);
            if (r)
              ++answered;
            else if (TunnelError::from_client_error(r.error()) == closed_by_us)
              ++closed;
            else
              ++other;
          },
          asio::use_future));
    }
    // Every call is under way (its request reached the daemon, so it holds the connection and no longer needs the
    // client) before the stream and the client are let go: the unsubscribe call is being written as the close begins.
    auto sent = [&] {
      std::size_t n = 0;
      for (const auto& r : daemon_->requests())
        n += r.connection == i && r.method == "varlo_slow";
      return n;
    };
    // Polls every millisecond, for up to the fake daemon's wait limit, until all 16 requests of
    // this connection have arrived.
    const auto limit = std::chrono::steady_clock::now() + varlo_test::FakeDaemon::WAIT_LIMIT;
    while (sent() < CALLS && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(sent(), CALLS);
    *stream = Subscription<std::uint32_t>();
    client.reset();
    // get blocks until each call's coroutine has counted its outcome.
    for (auto& c : calls)
      c.get();
    // The close must end in a handshake on connection i even with calls and items in flight.
    EXPECT_EQ(daemon_->wait_for_disconnect(i), true) << "connection " << i;
  }
  // Every call is counted exactly once, as answered or closed.
  EXPECT_EQ(answered + closed, CLIENTS * CALLS);
  EXPECT_EQ(other, 0u);
}

}  // namespace
}  // namespace varlo_rpc
