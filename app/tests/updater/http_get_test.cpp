/*
 * Tests http_get against FakeHttpServer. A stalled request must leave the runtime idle, end when
 * cancelled, and not hold back another request on a single thread. Several requests must run at
 * once, and status_text must spell reason phrases. Canceller posts a terminal cancellation to the
 * request's executor, and ended_by_cancellation reads the future to tell a cancelled request from
 * any other outcome.
 */
#include "core/updater/http_get.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "core/startup/runtime.hpp"
#include "fake_http.hpp"
#include "support/polling.hpp"

namespace varlo::core::updater {
namespace {

namespace asio = boost::asio;
using Answer = std::expected<HttpResponse, std::string>;

HttpRequest get(const varlo_test::FakeHttpServer& server, const std::string& path) {
  // max_body is 1 << 20 = 1048576 bytes, above the 200000-byte body that SeveralRequestsRunAtOnce
  // fetches.
  return {.url = server.url(path), .accept = "*/*", .user_agent = "test", .protocols = "http", .max_body = 1 << 20};
}

// Cancels the request it is bound to from the request's own executor, as a task of the runtime would.
struct Canceller {
  asio::cancellation_signal signal;
  void cancel(asio::any_io_executor executor) {
    // The emit is posted to the executor rather than made on the caller's thread.
    asio::post(executor, [this] { signal.emit(asio::cancellation_type::terminal); });
  }
};

// get() rethrows what ended the coroutine. Any returned Answer, even one holding an error, counts
// as not cancelled, as does any other error code.
bool ended_by_cancellation(std::future<Answer>& answer) {
  try {
    answer.get();
  } catch (const boost::system::system_error& error) {
    return error.code() == asio::error::operation_aborted;
  }
  return false;
}

TEST(StatusText, SpellsTheReasonPhraseAsRfc9110Does) {
  // Codes without a phrase in the table, reserved or unknown, give the bare number.
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {404, "404 Not Found"},
      {407, "407 Proxy Authentication Required"},
      {413, "413 Content Too Large"},
      {422, "422 Unprocessable Content"},
      {505, "505 HTTP Version Not Supported"},
      {306, "306"},  // reserved, without a phrase
      {418, "418"},  // likewise
      {299, "299"},
      {999, "999"},
  };
  for (const auto& [status, text] : cases)
    EXPECT_EQ(status_text(status), text);
}

TEST(HttpGet, AStalledRequestLetsTheRuntimeRestAndEndsWhenCancelled) {
  varlo_test::FakeHttpServer server;
  // With hang set, the server takes the request but never answers.
  server.set("/stalled", {.hang = true});
  asio::io_context io;
  Canceller canceller;
  auto answer = asio::co_spawn(io, http_get(get(server, "/stalled")),
                               asio::bind_cancellation_slot(canceller.signal.slot(), asio::use_future));
  // The request goes out; the test's thread is the runtime.
  while (server.requests().empty())
    io.run_one_for(std::chrono::milliseconds(10));

  // With the server silent, the runtime soon has nothing to do: a transfer that woke on an interval would keep it
  // busy through every spell.
  constexpr auto QUIET_SPELL = std::chrono::milliseconds(100);
  constexpr int MOST_WAKES = 20;
  int wakes = 0;
  // Each spell that runs a handler counts as a wake. An idle runtime returns 0 within 100 ms and
  // ends the loop, while 20 busy spells in a row fail the check, after about 2 seconds at most.
  while (wakes < MOST_WAKES && io.run_one_for(QUIET_SPELL) > 0)
    ++wakes;
  EXPECT_LT(wakes, MOST_WAKES) << "the runtime never fell quiet";
  // A zero wait only checks that the request is still pending.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  canceller.cancel(io.get_executor());
  io.run();  // ends once nothing is left to wait for
  EXPECT_TRUE(ended_by_cancellation(answer));
}

TEST(HttpGet, AStalledRequestDoesNotHoldBackAnother) {
  varlo_test::FakeHttpServer stalled;
  varlo_test::FakeHttpServer answering;
  stalled.set("/stalled", {.hang = true});
  answering.set("/manifest", {.body = "{}"});
  // The runtime's one thread must serve both requests while the first stays stalled.
  startup::Runtime runtime(1);  // one thread: a transfer that blocked it would hold back the other
  Canceller canceller;
  auto first = asio::co_spawn(runtime.executor(), http_get(get(stalled, "/stalled")),
                              asio::bind_cancellation_slot(canceller.signal.slot(), asio::use_future));
  // Waits until the stalled server has seen the request, so the first one is in flight before the
  // second starts.
  ASSERT_TRUE(testing::eventually([&] { return !stalled.requests().empty(); }));
  auto second = asio::co_spawn(runtime.executor(), http_get(get(answering, "/manifest")), asio::use_future);
  // Blocks the test's thread while the runtime's thread serves the second request.
  Answer answered = second.get();
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(std::string(answered->body.begin(), answered->body.end()), "{}");
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  canceller.cancel(runtime.executor());
  // The terminal cancellation makes get() throw operation_aborted.
  EXPECT_TRUE(ended_by_cancellation(first));
}

TEST(HttpGet, SeveralRequestsRunAtOnce) {
  varlo_test::FakeHttpServer server;
  const std::string body(200'000, 'x');
  server.set("/a", {.body = body});
  server.set("/b", {.status = 404, .reason = "Not Found", .body = "none"});
  startup::Runtime runtime;
  std::vector<std::future<Answer>> answers;
  // Even indices fetch "/a" and odd ones "/b", so 3 requests each are in flight together.
  for (int i = 0; i < 6; ++i)
    answers.push_back(asio::co_spawn(runtime.executor(), http_get(get(server, i % 2 ? "/b" : "/a")), asio::use_future));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    Answer answered = answers[i].get();
    ASSERT_TRUE(answered) << answered.error();
    // A 404 still arrives as a response: the Answer holds it, and the body is "none", 4 bytes.
    EXPECT_EQ(answered->status, i % 2 ? 404 : 200);
    EXPECT_EQ(answered->body.size(), i % 2 ? 4u : body.size());
  }
}

}  // namespace
}  // namespace varlo::core::updater
