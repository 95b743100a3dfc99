/*
 * Exercises the daemon client end to end against the fake daemon through the ClientTest fixture:
 * connecting and its handshake, how requests are written and numbered, how failed calls map to
 * page errors, races between cancellation and completion, the end of a connection, subscriptions
 * and their buffer bounds, and the typed method stubs. Each test starts a fake, scripts its
 * replies, connects, and drives calls with the fixture's run and call helpers on the two worker
 * threads. It then checks what the fake recorded: handshakes, requests and disconnects. The fake
 * must be started and scripted before connect, and several tests use a later answered call as a
 * barrier proving earlier frames already reached the client.
 */
#include "varlo_rpc/client/daemon_client.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <functional>
#include <optional>
#include <regex>

#include "client_fixture.hpp"

namespace varlo_rpc {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using testing::ClientTest;
using varlo_test::FakeDaemon;
using varlo_test::Handshake;
using varlo_test::Reply;

// The start of every daemon-down message; checked on its own where the operating system text that
// follows it is not fixed.
constexpr const char* PREFIX = "varlo daemon is not reachable: ";

// Expected daemon-down error for a given text, so expectations compare whole errors (code, message
// and hint) instead of single fields.
TunnelError down(const std::string& text) {
  return TunnelError::daemon_down(text);
}

// Starts `operation` in a task of its own, lets `arrive` make its outcome come, and cancels the task right away, so
// that the cancellation crosses the completion. The outcome; none when the task was cancelled before it waited.
template <class T>
std::optional<T> cancel_while_arriving(asio::io_context& io, asio::awaitable<T> operation,
                                       const std::function<void()>& arrive) {
  // The task and the emit share a strand: a cancellation signal is not safe across threads. The emit holds the
  // signal, as it may run after the outcome came.
  auto strand = asio::make_strand(io);
  // Held by shared_ptr so the posted lambda keeps the signal alive even after outcome.get()
  // returned and this frame is gone.
  auto cancel = std::make_shared<asio::cancellation_signal>();
  // use_future turns the task's end into a future; get() rethrows an exception the task ended
  // with, and the catch below takes the operation_aborted one as "cancelled before it waited".
  auto outcome =
      asio::co_spawn(strand, std::move(operation), asio::bind_cancellation_slot(cancel->slot(), asio::use_future));
  // arrive blocks the test thread until the outcome is on its way (for example, until the fake
  // holds the request), so the cancel posted next crosses the completion instead of coming before
  // the call was sent.
  arrive();
  // Emitted through the strand, not from this thread, so it runs serialized with the task's own
  // use of the slot.
  asio::post(strand, [cancel] { cancel->emit(asio::cancellation_type::terminal); });
  try {
    // Both a normal result and a cancellation the operation reports as a value come back here;
    // callers accept either.
    return outcome.get();
  } catch (const boost::system::system_error& e) {
    // Only operation_aborted is an expected exception; any other system error fails the test and
    // is still reported as no outcome.
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
    return std::nullopt;
  }
}

// ---- connecting -------------------------------------------------------------------------------------------------

TEST_F(ClientTest, HandshakeSendsTheRequestLinesInOrderWithOneHeader) {
  // Default options: the fake answers the handshake normally.
  start_daemon();
  auto client = connect();
  auto handshakes = daemon_->handshakes();
  ASSERT_EQ(handshakes.size(), 1u);
  // The key changes on every connection, so the pattern accepts any 22 base64 characters plus
  // padding. The other lines are fixed, including their order and the single x-varlo-client
  // header, which holds only the kind when the client name is empty.
  const std::regex expected(
      "GET / HTTP/1\\.1\r\n"
      "Host: localhost\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Key: [A-Za-z0-9+/]{22}==\r\n"
      "x-varlo-client: \\{\"kind\":\"desktop\"\\}\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "\r\n");
  // regex_match must cover the whole text, so an extra header or a reordered line fails the test.
  EXPECT_TRUE(std::regex_match(handshakes[0], expected)) << handshakes[0];
}

// The descriptors of this process whose peer is the daemon's socket: the client's ends of its connections.
std::vector<int> client_sockets(const std::filesystem::path& daemon_socket) {
  // Walks /proc/self/fd and keeps each descriptor whose Unix socket peer path equals the daemon
  // socket.
  std::vector<int> found;
  // With no /proc the loop never runs and the result is empty, which the caller's size assertion
  // then reports.
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
    // atoi gives 0 for "." and "..", and the directory stream has its own descriptor; the next
    // line skips all three before they are examined.
    int fd = std::atoi(entry->d_name);
    sockaddr_un peer{};
    socklen_t size = sizeof peer;
    if (entry->d_name[0] == '.' || fd == ::dirfd(dir)) continue;
    // getpeername fails for descriptors that are not connected sockets, so only connected sockets
    // reach the path comparison; sun_path stays NUL-terminated because peer was zeroed.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sun_family == AF_UNIX &&
        daemon_socket == peer.sun_path)
      found.push_back(fd);
  }
  // closedir runs only when opendir succeeded.
  if (dir) ::closedir(dir);
  return found;
}

// Exactly one connection from this process is expected; FD_CLOEXEC means the descriptor is closed
// in any program this process starts with exec.
TEST_F(ClientTest, TheConnectionIsCloseOnExec) {
  start_daemon();
  auto client = connect();
  auto sockets = client_sockets(socket_path());
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_NE(::fcntl(sockets[0], F_GETFD) & FD_CLOEXEC, 0);
}

// No fake is started, so the socket file is missing and the OS error is reported as daemon down,
// with errno formatted as "(os error N)".
TEST_F(ClientTest, NoDaemonIsDaemonDownWithTheOsText) {
  auto result = try_connect();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), down("No such file or directory (os error 2)"));
}

// Uses the same socket path the client derives from the fixture's environment.
TEST_F(ClientTest, StaleSocketFileIsRefused) {
  // A socket file nobody listens on, as a crashed daemon leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Zeroed first, so copying at most size - 1 bytes always leaves sun_path NUL-terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path().c_str(), sizeof(address.sun_path) - 1);
  // bind creates the socket file, and closing without listen leaves the file with no listener, so
  // the client's connect is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  // The client connects to that file and gets ECONNREFUSED, reported as daemon down.
  auto result = try_connect();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), down("Connection refused (os error 111)"));
}

// A runtime folder of 121 characters plus "/varlo-dev.sock" no longer fits in sun_path, so the
// client fails before it connects.
TEST_F(ClientTest, SocketPathTooLongIsDaemonDown) {
  // Overrides the fixture's XDG_RUNTIME_DIR for this test only; the fixture's ScopedEnv restores
  // it afterwards.
  env_.set("XDG_RUNTIME_DIR", "/" + std::string(120, 'r'));
  auto result = try_connect();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), down("File name too long (os error 36)"));
}

// Two ways a handshake can fail; both must come back as daemon down, and neither may leave the
// connection open.
TEST_F(ClientTest, HandshakeFailuresAreDaemonDown) {
  struct Case {
    const char* what;
    Handshake handshake;
    std::string message;
  };
  // silent never answers, so the 100 ms handshake timeout set below decides, and its value appears
  // in the message; reject answers with status 403.
  const Case cases[] = {
      {"never answered", Handshake::silent, "Connection timeout exceeded: 100ms"},
      {"rejected", Handshake::reject, "Connection rejected with status code: 403"},
  };
  // start_daemon drops the previous fake before starting the next, so each case runs against a
  // fresh fake and its own connection 0.
  for (const auto& c : cases) {
    FakeDaemon::Options o;
    o.handshake = c.handshake;
    start_daemon(o);
    auto options = ClientTest::options();
    // A short handshake limit keeps the silent case fast; the fixture's 30 seconds would stall the
    // test.
    options.handshake_timeout = milliseconds(100);
    auto result = try_connect(options);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), down(c.message)) << c.what;
    // Nothing is left open: the fake sees the connection end.
    EXPECT_EQ(daemon_->wait_for_disconnect(0), false) << c.what;
  }
}

// Closing mid-handshake produces an OS text that varies, so only the code, the prefix and the
// start hint are checked.
TEST_F(ClientTest, ClosedDuringHandshakeIsDaemonDown) {
  FakeDaemon::Options o;
  o.handshake = Handshake::close;
  start_daemon(o);
  auto result = try_connect();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::DaemonDown);
  EXPECT_TRUE(result.error().message.starts_with(PREFIX)) << result.error().message;
  EXPECT_EQ(result.error().hint, "varlo daemon start");
}

// The client compares the peer's uid with options.peer_uid before it writes anything.
TEST_F(ClientTest, PeerOfAnotherUserIsRefusedBeforeTheHandshake) {
  start_daemon();
  auto options = ClientTest::options();
  // Any uid other than the test user's; the fake runs as the test user, so the check refuses it.
  // The message names the uid actually found.
  options.peer_uid = geteuid() + 1;
  auto result = try_connect(options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            down("the daemon socket is served by another user (uid " + std::to_string(geteuid()) + ")"));
  // Waits for the fake to see the connection end, so handshakes() is final when it is read.
  daemon_->wait_for_disconnect(0);
  // One connection was accepted, and no handshake bytes were received on it.
  EXPECT_EQ(daemon_->handshakes(), std::vector<std::string>{""});
}

// A client name with a DEL byte is rejected as a usage error, not daemon down; the connection
// opens but no handshake bytes are sent.
TEST_F(ClientTest, ClientNameWithDeleIsAUsageErrorAndNothingIsSent) {
  start_daemon();
  // The DEL byte (\x7f) is not allowed in an HTTP header value.
  auto result = try_connect(options(), {ClientKind::Desktop, "bad\x7fname"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            TunnelError::with_code(ErrorCode::Usage, "invalid client name: failed to parse header value"));
  EXPECT_EQ(daemon_->wait_for_disconnect(0), false);
  EXPECT_EQ(daemon_->handshakes(), std::vector<std::string>{""});
}

// Newline and tab are escaped by the JSON encoding of the header, so the header stays on one line
// and the handshake succeeds.
TEST_F(ClientTest, ClientNameWithNewlinesAndTabsIsEscaped) {
  start_daemon();
  auto result = try_connect(options(), {ClientKind::Cli, "a\nb\tc"});
  ASSERT_TRUE(result);
  // The name field appears only when the name is not empty, after kind.
  EXPECT_NE(daemon_->handshakes()[0].find("x-varlo-client: {\"kind\":\"cli\",\"name\":\"a\\nb\\tc\"}\r\n"),
            std::string::npos);
}

// ---- requests ---------------------------------------------------------------------------------------------------

TEST_F(ClientTest, RequestsCarryIdsFromZeroAndParamsOnlyWithArguments) {
  start_daemon();
  // Each method gets its answer from the fake's script; unscripted methods get "Method not found".
  daemon_->script("varlo_settings_get", Reply::result(R"({"notify_on_down":true})"));
  daemon_->script("varlo_sites", Reply::result("[]"));
  daemon_->script("varlo_site_update", Reply::result("{}"));
  // Connects after scripting, so no request can reach an unscripted method.
  auto client = connect();
  EXPECT_EQ(call<json::RawJson>(*client, "varlo_settings_get")->text, R"({"notify_on_down":true})");
  EXPECT_EQ(call<json::RawJson>(*client, "varlo_sites")->text, "[]");
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_site_update",
                                  Params::of(std::string("web"), ClientInfo{ClientKind::Desktop, {}})));
  // Params::from_json takes ready JSON texts and places them as they are.
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_site_update", Params::from_json({R"("x")", "null"})));
  auto requests = daemon_->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].text, R"({"jsonrpc":"2.0","id":0,"method":"varlo_settings_get"})");
  EXPECT_EQ(requests[1].text, R"({"jsonrpc":"2.0","id":1,"method":"varlo_sites"})");
  EXPECT_EQ(requests[2].text,
            R"({"jsonrpc":"2.0","id":2,"method":"varlo_site_update","params":["web",{"kind":"desktop"}]})");
  EXPECT_EQ(requests[3].text, R"({"jsonrpc":"2.0","id":3,"method":"varlo_site_update","params":["x",null]})");
}

// A parameter that cannot be encoded fails the call with Internal before an id is drawn or
// anything is sent.
TEST_F(ClientTest, ParameterThatCannotBeWrittenFailsBeforeSending) {
  start_daemon();
  daemon_->script("varlo_sites", Reply::result("[]"));
  auto client = connect();
  // \xff can never occur in valid UTF-8, so the path cannot become a JSON string.
  auto bad =
      call<json::RawJson>(*client, "varlo_cloudflared_use", Params().add("path", std::filesystem::path("/bin/\xff")));
  EXPECT_EQ(bad.error(),
            TunnelError::internal("cannot write parameter `path`: path contains invalid UTF-8 characters"));
  // The connection still works after the refusal.
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  // No id was drawn for the refused call.
  EXPECT_EQ(daemon_->requests().at(0).id, "0");
}

// Unlike an unencodable parameter, an oversize request is encoded first, so it draws an id, and is
// then refused by the size check.
TEST_F(ClientTest, OversizeRequestIsRefusedBeforeSending) {
  start_daemon();
  daemon_->script("varlo_sites", Reply::result("[]"));
  auto options = ClientTest::options();
  // 100 bytes is below the roughly 250-byte JSON text of the call below, so the size check always
  // trips.
  options.max_message_size = 100;
  auto client = connect(options);
  // 200 characters of parameter push the request past the 100-byte limit.
  auto big = call<json::RawJson>(*client, "varlo_logs", Params::of(std::string(200, 'x')));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code, ErrorCode::Internal);
  EXPECT_TRUE(big.error().message.starts_with("Request of ")) << big.error().message;
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  auto requests = daemon_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The refused call drew id 0 but was never sent, so the fake saw only id 1.
  EXPECT_EQ(requests[0].id, "1");  // the refused request drew id 0 and was never sent
}

// Each case scripts one way for a call to fail and checks the TunnelError it maps to.
TEST_F(ClientTest, EveryFailedCallMapsToItsPageError) {
  start_daemon();
  struct Case {
    const char* what;
    Reply reply;
    TunnelError expected;
  };
  // A daemon error in data is taken as it stands. With no data, or data that does not decode (the
  // code "NotFound" is not one the decoder accepts), the JSON-RPC message becomes an internal
  // error. A result that is not a TunnelError is a parse error. No answer, or an answer held past
  // the limit, is a timeout.
  const Case cases[] = {
      {"daemon error in data",
       Reply::error(-32000, "outer", R"({"code":"not_found","message":"no site","hint":"h"})"),
       {ErrorCode::NotFound, "no site", "h", {}}},
      {"error without data", Reply::error(-32601, "Method not found"), TunnelError::internal("Method not found")},
      {"unreadable data", Reply::error(-32000, "outer", R"({"code":"NotFound","message":"m"})"),
       TunnelError::internal("outer")},
      {"result of the wrong shape", Reply::result("{}"),
       TunnelError::internal("Parse error: missing field `code` at line 1 column 2")},
      {"no answer", Reply::none(), TunnelError::internal("Request timeout")},
      {"answer after the time limit", Reply::result(R"({"code":"usage","message":"m"})").held("late"),
       TunnelError::internal("Request timeout")},
  };
  // One connection for every case, so it must survive timeouts and error answers.
  auto client = connect();
  // A method name per case keeps the cases' scripts apart.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string method = "varlo_case_" + std::to_string(i);
    daemon_->script(method, cases[i].reply);
    // The 200 ms limit makes the two timeout cases end quickly.
    auto result = call<TunnelError>(*client, method, {}, milliseconds(200));
    ASSERT_FALSE(result) << cases[i].what;
    EXPECT_EQ(result.error(), cases[i].expected) << cases[i].what;
  }
  // A late answer is dropped quietly; the connection goes on. It is released before the next call, so it reaches
  // the client first.
  daemon_->release("late");
  // Scripted after the release, so the late frame is already queued ahead of this call's answer.
  daemon_->script("varlo_sites", Reply::result("[]"));
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  // The late answer did not end the connection.
  EXPECT_FALSE(client->is_closed());
}

// A call without result accepts null, even with whitespace around it, and rejects any other value
// with a parse error.
TEST_F(ClientTest, CallWithoutResultAcceptsOnlyNull) {
  start_daemon();
  daemon_->script("varlo_signup", Reply::result(" null "));
  daemon_->script("varlo_signup", Reply::result("{}"));
  auto client = connect();
  EXPECT_TRUE(call<void>(*client, "varlo_signup"));
  auto second = call<void>(*client, "varlo_signup");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), TunnelError::internal("Parse error: invalid type: map, expected unit at line 1 column 1"));
}

// Answers are matched to calls by id, so a later call can finish first.
TEST_F(ClientTest, AnswersMayComeInAnyOrder) {
  start_daemon();
  // The slow answer is held in the fake until released.
  daemon_->script("varlo_slow", Reply::result("1").held("slow"));
  daemon_->script("varlo_fast", Reply::result("2"));
  auto client = connect();
  // Both coroutines write here from the two worker threads, hence the mutex.
  std::vector<std::string> order;
  std::mutex mutex;
  auto one = [&](std::string method) -> asio::awaitable<void> {
    auto r = co_await client->call<json::RawJson>(method);
    std::lock_guard lock(mutex);
    order.push_back(method + "=" + (r ? r->text : "failed"));
  };
  // Started first and waited for at the fake, so the slow request is sent and holds id 0 before
  // the fast one exists.
  auto slow = asio::co_spawn(io_, one("varlo_slow"), asio::use_future);
  daemon_->wait_for_requests(1);
  auto fast = asio::co_spawn(io_, one("varlo_fast"), asio::use_future);
  // The fast call finishes while the slow answer is still held.
  fast.get();
  daemon_->release("slow");
  slow.get();
  // The order recorded proves completion order followed the answers, not the requests.
  EXPECT_EQ(order, (std::vector<std::string>{"varlo_fast=2", "varlo_slow=1"}));
}

// With max_calls_in_flight at 3, a fourth concurrent call fails at once without being sent.
TEST_F(ClientTest, CallsBeyondTheInFlightLimitFailAtOnce) {
  start_daemon();
  daemon_->script("varlo_hold", Reply::none());
  auto options = ClientTest::options();
  options.max_calls_in_flight = 3;
  auto client = connect(options);
  std::vector<std::future<std::expected<std::string, ClientError>>> held;
  // call_text is spawned directly, so these three stay pending and each keeps a slot.
  for (int i = 0; i < 3; ++i)
    held.push_back(asio::co_spawn(io_, client->call_text("varlo_hold", {}), asio::use_future));
  // All three are at the fake, so the client has counted them before the fourth call is made.
  daemon_->wait_for_requests(3);
  auto refused = call<json::RawJson>(*client, "varlo_hold");
  EXPECT_EQ(refused.error(), TunnelError::internal("Max concurrent requests exceeded"));
  // The held calls fail once the connection ends.
  daemon_->close_connections();
  // The raw ClientError here is restart_needed; the fixture's call helper would map it to a
  // TunnelError instead.
  for (auto& f : held)
    EXPECT_EQ(f.get().error(), ClientError::restart_needed("the daemon closed the connection"));
  // The refused call never reached the fake.
  EXPECT_EQ(daemon_->requests().size(), 3u);
}

// A cancelled call ends with "Request cancelled", and its late answer is dropped without ending
// the connection. An answer to an id never sent would end it instead, as BrokenDaemons shows.
TEST_F(ClientTest, CancelledCallEndsAndItsLateAnswerIsDropped) {
  start_daemon();
  daemon_->script("varlo_slow", Reply::result("1").held("slow"));
  daemon_->script("varlo_sites", Reply::result("[]"));
  auto client = connect();
  // Emitted from inside io_ below, on a worker thread.
  asio::cancellation_signal cancel;
  auto pending = asio::co_spawn(io_, client->call_text("varlo_slow", {}),
                                asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
  // Cancels only after the request is at the fake, so the call is actually waiting for its answer.
  daemon_->wait_for_requests(1);
  // terminal cancellation ends the call without waiting for the answer.
  asio::post(io_, [&] { cancel.emit(asio::cancellation_type::terminal); });
  EXPECT_EQ(pending.get().error(), ClientError::other("Request cancelled"));
  // The late answer reaches the client before the next call's answer.
  daemon_->release("slow");
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  EXPECT_FALSE(client->is_closed());
}

// Repeats the race of a cancel against a fresh answer many times; each round must end in one of
// its allowed outcomes, and the connection must survive them all.
TEST_F(ClientTest, CallsCancelledWhileTheirAnswersArriveEndOneWayOrTheOther) {
  // Many rounds, so the cancel lands both before and after the answer in some of them.
  constexpr std::size_t ROUNDS = 300;
  start_daemon();
  daemon_->script("varlo_sites", Reply::result("[]"));
  auto client = connect();
  for (std::size_t i = 0; i < ROUNDS; ++i) {
    // The fake counts requests across rounds, so round i waits until it has i + 1; the fake
    // answers at once, so the cancel races that answer.
    auto answer =
        cancel_while_arriving(io_, client->call_text("varlo_sites", {}), [&] { daemon_->wait_for_requests(i + 1); });
    // The allowed outcomes: the answer "[]", a "Request cancelled" error, or no outcome when the
    // task was cancelled before it waited.
    if (answer && *answer) {
      EXPECT_EQ(**answer, "[]");
    } else if (answer) {
      EXPECT_EQ(answer->error(), ClientError::other("Request cancelled"));
    }
  }
  // After all rounds the connection still answers.
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  EXPECT_FALSE(client->is_closed());
}

// ---- the end of a connection ------------------------------------------------------------------------------------

TEST_F(ClientTest, BrokenDaemonsEndTheConnectionAndFailTheCall) {
  // Each case makes the fake break the connection during a call; reason is the transport text
  // every later failure repeats.
  struct Case {
    const char* what;
    Reply reply;
    std::string reason;
  };
  // Each case runs on a fresh connection, so the first request has id 0; the expected texts show
  // that id where the reply puts its {id} placeholder. An id that was never sent, a string id, or
  // an answer with neither result nor error is an invalid message that ends the connection.
  const Case cases[] = {
      {"closes mid-call", Reply::close(), "the daemon closed the connection"},
      {"cuts the socket mid-call", Reply::drop(), "End of file"},
      {"answers garbage", Reply::raw("garbage"), "invalid message from the daemon: expected value at line 1 column 1"},
      {"answers an id never sent", Reply::raw(R"({"jsonrpc":"2.0","id":99,"result":1})"),
       "invalid message from the daemon: answer to request id 99, which was never sent"},
      {"answers with a string id", Reply::raw(R"({"jsonrpc":"2.0","id":"{id}","result":1})"),
       "invalid message from the daemon: request id \"0\" is not one of ours"},
      {"answers with neither result nor error", Reply::raw(R"({"jsonrpc":"2.0","id":{id}})"),
       "invalid message from the daemon: answer to request id 0 without result or error"},
      {"answers a frame over the limit", Reply::oversize(4096),
       "The WebSocket message exceeded the locally configured limit"},
  };
  // One fake serves all cases; each case opens its own connection.
  start_daemon();
  auto options = ClientTest::options();
  // 1024 is below the 4096-byte frame of the oversize case, so that frame passes the limit.
  options.max_message_size = 1024;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    std::string method = "varlo_case_" + std::to_string(i);
    daemon_->script(method, c.reply);
    // A new client per case, since each case ends its connection.
    auto client = connect(options);
    // The failing call reports the transport reason as daemon down.
    EXPECT_EQ(call<json::RawJson>(*client, method).error(), down(c.reason)) << c.what;
    // wait_until_closed gives the raw transport error with the same reason.
    auto closed = run([&] { return client->wait_until_closed(); });
    EXPECT_EQ(closed, ClientError::transport(c.reason)) << c.what;
    // Every later call fails at once with the reason that ended the connection.
    EXPECT_EQ(call<json::RawJson>(*client, method).error(), down(c.reason)) << c.what;
    // Connection i of this fake must have ended.
    EXPECT_EQ(daemon_->wait_for_disconnect(i).has_value(), true) << c.what;
  }
  // One request per case reached the fake; later calls on closed clients were never sent.
  EXPECT_EQ(daemon_->requests().size(), std::size(cases));
}

// wait_until_closed completes when the daemon ends the connection, and again at once afterwards.
TEST_F(ClientTest, WaitUntilClosedCompletesWhenTheDaemonCloses) {
  start_daemon();
  auto client = connect();
  // Spawned before the close, so this wait is already pending when the close arrives.
  auto closed = asio::co_spawn(io_, client->wait_until_closed(), asio::use_future);
  daemon_->close_connections();
  EXPECT_EQ(closed.get(), ClientError::transport("the daemon closed the connection"));
  // The client marks itself closed once the wait has completed.
  EXPECT_TRUE(client->is_closed());
  // Already closed: at once.
  EXPECT_EQ(run([&] { return client->wait_until_closed(); }),
            ClientError::transport("the daemon closed the connection"));
}

// Repeats the race of cancelling wait_until_closed while the daemon closes the connection; each
// round must end as closed, as cancelled, or with no outcome.
TEST_F(ClientTest, WaitsCancelledWhileTheConnectionEndsEndOneWayOrTheOther) {
  constexpr std::size_t ROUNDS = 300;
  // Only these two errors are allowed outcomes of a completed wait.
  const ClientError closed_by_daemon = ClientError::transport("the daemon closed the connection");
  const ClientError cancelled = ClientError::other("Request cancelled");
  start_daemon();
  for (std::size_t i = 0; i < ROUNDS; ++i) {
    // A new client per round, since every round ends its connection.
    auto client = connect();
    // close_connections runs on the test thread while the wait is cancelled on the strand.
    auto closed = cancel_while_arriving(io_, client->wait_until_closed(), [&] { daemon_->close_connections(); });
    if (closed) {
      EXPECT_TRUE(*closed == closed_by_daemon || *closed == cancelled) << closed->display();
    }
    // ASSERT so a round whose connection never ends stops the test instead of running the rest.
    ASSERT_TRUE(daemon_->wait_for_disconnect(i).has_value());
  }
}

// The connection lives as long as the last DaemonClient that owns it.
TEST_F(ClientTest, LettingGoOfTheClientClosesTheConnection) {
  start_daemon();
  auto client = connect();
  // The moved-to client now owns the connection.
  auto kept = std::make_shared<DaemonClient>(std::move(*client));
  client.reset();  // a moved-from handle closes nothing
  // "varlo_unknown" is unscripted, so the fake answers "Method not found"; the answer proves the
  // connection is still open.
  EXPECT_TRUE(call<json::RawJson>(*kept, "varlo_unknown").error().message == "Method not found");
  // Still one connection: moving the client opened nothing new.
  EXPECT_EQ(daemon_->connections(), 1u);
  // Releasing the last owner closes the connection, which the fake sees end.
  kept.reset();
  EXPECT_TRUE(daemon_->wait_for_disconnect(0).has_value());
}

// A default-constructed DaemonClient has no connection; it reports closed and fails every call as
// daemon down. The fixture's connect returns one when connecting fails.
TEST_F(ClientTest, EmptyClientFailsEveryCall) {
  // Calls on it never touch the fake, so no fake is started.
  DaemonClient empty;
  EXPECT_TRUE(empty.is_closed());
  EXPECT_EQ(call<json::RawJson>(empty, "varlo_sites").error().code, ErrorCode::DaemonDown);
}

// ---- subscriptions ----------------------------------------------------------------------------------------------

std::vector<std::string> numbered(int from, int to) {
  // Texts of the integers from from to to - 1, in order, used as JSON number items.
  std::vector<std::string> items;
  for (int i = from; i < to; ++i)
    items.push_back(std::to_string(i));
  return items;
}

// Fixture adding subscribe and take helpers for uint32 items and for raw item texts.
class SubscriptionTest : public ClientTest {
 protected:
  using Stream = Subscription<std::uint32_t>;

  // Each stream is heap-held, so a test can reset it to release the subscription and send the
  // unsubscribe.
  std::unique_ptr<Stream> subscribe(DaemonClient& client, std::string method = "varlo_subscribe_events",
                                    Params params = {}, std::string unsubscribe = "varlo_unsubscribe_events") {
    // subscribe sends the subscribe request and returns a Subscription, or fails when the daemon
    // refuses.
    auto stream = run([&] { return client.subscribe<std::uint32_t>(method, params, unsubscribe); });
    EXPECT_TRUE(stream.has_value());
    return stream ? std::make_unique<Stream>(std::move(*stream)) : nullptr;
  }

  // Takes items until `count` were taken or the stream ended; an undecodable item is taken as -1.
  std::vector<long> take(Stream& stream, std::size_t count) {
    // Each next() yields the end of the stream, an undecodable item, or an item.
    return run([&]() -> asio::awaitable<std::vector<long>> {
      std::vector<long> got;
      while (got.size() < count) {
        auto item = co_await stream.next();
        // The stream ended: fewer than count items come back.
        if (!item) break;
        got.push_back(*item ? static_cast<long>(**item) : -1);
      }
      co_return got;
    });
  }
  // Waits for next(), so it returns only once the stream gives an item or its end.
  bool ended(Stream& stream) {
    return !run([&] { return stream.next(); }).has_value();
  }

  // The same with the items' texts, as the daemon sent them.
  using Texts = Subscription<json::RawJson>;
  // RawJson items keep each item's JSON text as the daemon sent it.
  std::unique_ptr<Texts> subscribe_texts(DaemonClient& client) {
    auto stream = run([&] {
      return client.subscribe<json::RawJson>("varlo_subscribe_events", Params{}, "varlo_unsubscribe_events");
    });
    EXPECT_TRUE(stream.has_value());
    return stream ? std::make_unique<Texts>(std::move(*stream)) : nullptr;
  }
  std::vector<std::string> take_texts(Texts& stream, std::size_t count) {
    return run([&]() -> asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> got;
      while (got.size() < count) {
        auto item = co_await stream.next();
        // Stops at the end of the stream or at the first item that fails to decode.
        if (!item || !*item) break;
        got.push_back(std::move((*item)->text));
      }
      co_return got;
    });
  }
};

// The integers from from to to - 1, the decoded form of numbered().
std::vector<long> range(long from, long to) {
  std::vector<long> v;
  for (long i = from; i < to; ++i)
    v.push_back(i);
  return v;
}

// Items pushed right after the subscribe answer are kept and arrive in order, none lost before the
// stream exists.
TEST_F(SubscriptionTest, ItemsSentRightAfterTheAnswerArriveInOrder) {
  start_daemon();
  // The fake sends the answer with id "7" and then the 100 items at once.
  daemon_->script("varlo_subscribe_events", Reply::subscription("7", numbered(0, 100)));
  auto client = connect();
  auto stream = subscribe(*client);
  // id() is the subscription id as the daemon wrote it.
  EXPECT_EQ(stream->id(), "7");
  EXPECT_EQ(take(*stream, 100), range(0, 100));
  // Pushed later, after the first 100 were consumed, on the same subscription.
  daemon_->push("7", numbered(100, 150));
  EXPECT_EQ(take(*stream, 50), range(100, 150));
}

// subscribe draws two ids: 0 for the subscribe request and 1 kept for its unsubscribe, so the next
// call gets 2.
TEST_F(SubscriptionTest, SubscribeDrawsTwoIdsAndUnsubscribesWithTheSecondOnRelease) {
  start_daemon();
  daemon_->script("varlo_subscribe_logs", Reply::subscription(R"("s-1")"));
  daemon_->script("varlo_sites", Reply::result("[]"));
  auto client = connect();
  auto stream =
      subscribe(*client, "varlo_subscribe_logs", Params::from_json({R"({"tail":5})"}), "varlo_unsubscribe_logs");
  // A call between the two proves id 1 was reserved: it gets 2, checked below.
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  // Releasing the stream sends the unsubscribe with the reserved id and the subscription id as its
  // only parameter.
  stream.reset();
  // Waits until the fake has received the unsubscribe, since it is sent after the release returns.
  auto unsubscribe = daemon_->wait_for("varlo_unsubscribe_logs");
  ASSERT_TRUE(unsubscribe);
  EXPECT_EQ(unsubscribe->text, R"({"jsonrpc":"2.0","id":1,"method":"varlo_unsubscribe_logs","params":["s-1"]})");
  auto requests = daemon_->requests();
  EXPECT_EQ(requests[0].text, R"({"jsonrpc":"2.0","id":0,"method":"varlo_subscribe_logs","params":[{"tail":5}]})");
  // The call made in between drew id 2.
  EXPECT_EQ(requests[1].id, "2");
}

// An item that does not decode as uint32 comes out as an error item, and the items after it still
// arrive.
TEST_F(SubscriptionTest, UndecodableItemIsAnErrorAndTheStreamGoesOn) {
  start_daemon();
  // {"x":1} is an object where a uint32 is expected.
  daemon_->script("varlo_subscribe_events", Reply::subscription("1", {"1", R"({"x":1})", "3"}));
  auto client = connect();
  auto stream = subscribe(*client);
  EXPECT_EQ(take(*stream, 3), (std::vector<long>{1, -1, 3}));
}

// Items are routed by subscription id: each stream gets only its own, and an item of an unknown
// subscription is dropped.
TEST_F(SubscriptionTest, ItemsOfOtherOrUnknownSubscriptionsAreNotMixedIn) {
  start_daemon();
  daemon_->script("varlo_subscribe_events", Reply::subscription("1"));
  // The second subscribe gets id "2" from this second script.
  daemon_->script("varlo_subscribe_events", Reply::subscription("2"));
  auto client = connect();
  // Subscribed in order, so first holds id "1" and second holds id "2".
  auto first = subscribe(*client);
  auto second = subscribe(*client);
  // An item of a subscription nobody made comes first; the client must drop it.
  daemon_->send_frame(R"({"jsonrpc":"2.0","method":"varlo_subscribe_events","params":{"subscription":3,"result":30}})");
  daemon_->push("2", {"20", "21"});
  daemon_->push("1", {"10"});
  // first sees only its own item, although items of 3 and 2 came before it.
  EXPECT_EQ(take(*first, 1), std::vector<long>{10});
  EXPECT_EQ(take(*second, 2), (std::vector<long>{20, 21}));
}

// A JSON string item of exactly `bytes` bytes.
std::string sized(std::size_t bytes, char fill = 'x') {
  return '"' + std::string(bytes - 2, fill) + '"';
}

// A consumer that takes nothing while items arrive at once: the subscription ends at whichever bound comes first,
// items or bytes, and only there.
struct BufferBoundCase {
  std::string name;
  // Defaults are the client's own bounds.
  std::size_t items = SUBSCRIPTION_BUFFER;  // the client's bounds
  std::size_t bytes = SUBSCRIPTION_BUFFER_BYTES;
  std::size_t max_message = MAX_MESSAGE_SIZE;
  std::vector<std::string> pushed;
  // The first kept items of pushed are the ones the consumer still receives.
  std::size_t kept = 0;  // the items delivered before the stream ends; all of them when it goes on
  // Empty means no bound is passed and the subscription goes on.
  std::string bound;     // what the warning names; empty when the subscription goes on
};

void PrintTo(const BufferBoundCase& c, std::ostream* os) {
  *os << c.name;
}

// The byte bound in effect is the larger of bytes and max_message. For bytes, three items of 600
// hold 1800 ≤ 2000 and the fourth makes 2400, so 3 are kept; bytes_before_items hits the same byte
// bound before reaching 8 items. Eight small items sit at the item bound without passing it. One
// 1850-byte item fits in 2000, but 1850 + 200 = 2050 passes it.
const std::vector<BufferBoundCase>& buffer_bound_cases() {
  static const std::vector<BufferBoundCase> cases = {
      {.name = "items", .items = 8, .pushed = numbered(0, 20), .kept = 8, .bound = "8 items"},
      {.name = "bytes",
       .bytes = 2000,
       .max_message = 2000,
       .pushed = {sized(600), sized(600), sized(600), sized(600), sized(600)},
       .kept = 3,
       .bound = "2000 bytes"},
      {.name = "bytes_before_items",
       .items = 8,
       .bytes = 2000,
       .max_message = 2000,
       .pushed = std::vector<std::string>(8, sized(600)),
       .kept = 3,
       .bound = "2000 bytes"},
      {.name = "items_within_both",
       .items = 8,
       .bytes = 2000,
       .max_message = 2000,
       .pushed = numbered(0, 8),
       .kept = 8},
      // The byte bound is never below the message size: one item alone fits, whatever the bound says.
      {.name = "one_large_item_alone", .bytes = 10, .max_message = 2000, .pushed = {sized(1850)}, .kept = 1},
      {.name = "a_second_large_item",
       .bytes = 10,
       .max_message = 2000,
       .pushed = {sized(1850), sized(200)},
       .kept = 1,
       .bound = "2000 bytes"},
  };
  // Static, so the cases outlive the suite's instantiation that refers to them.
  return cases;
}

// SubscriptionTest fixture driven by one BufferBoundCase per instance.
class SubscriptionBoundTest : public SubscriptionTest, public ::testing::WithParamInterface<BufferBoundCase> {};

// The client's logger, writing into `sink` while the guard lives: registered for one case and dropped however the case
// ends, so that a failed assertion leaves no logger behind for the next case to collide with.
class ClientLogger {
 public:
  // spdlog::register_logger throws when a logger of that name already exists, hence the drop in
  // the destructor.
  explicit ClientLogger(std::shared_ptr<spdlog::sinks::sink> sink) {
    spdlog::register_logger(std::make_shared<spdlog::logger>(std::string(CLIENT_LOGGER), std::move(sink)));
  }
  ~ClientLogger() { spdlog::drop(std::string(CLIENT_LOGGER)); }
  ClientLogger(const ClientLogger&) = delete;
  ClientLogger& operator=(const ClientLogger&) = delete;
};

// Pushes every item before the consumer reads any, then checks where the stream ends, how many
// unsubscribes were sent, and the single warning.
TEST_P(SubscriptionBoundTest, EndsAtTheFirstBoundPassedWithAWarningOnly) {
  const auto& c = GetParam();
  // Keeps the last 8 formatted messages, enough to see whether more than one was logged.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  // optional so the logger can be dropped before the assertions, as soon as the client is done.
  std::optional<ClientLogger> logger(std::in_place, sink);
  start_daemon();
  daemon_->script("varlo_subscribe_events", Reply::subscription("9", c.pushed));
  daemon_->script("varlo_sites", Reply::result("[]"));
  auto options = ClientTest::options();
  // Bounds set from the case; max_message_size also raises the byte bound in effect.
  options.subscription_buffer = c.items;
  options.subscription_buffer_bytes = c.bytes;
  options.max_message_size = c.max_message;
  auto client = connect(options);
  auto stream = subscribe_texts(*client);
  // When a bound is passed, the client unsubscribes by itself without the consumer reading.
  if (!c.bound.empty()) {
    // The reader never waits for the consumer: it ends the subscription and asks the daemon to stop.
    auto unsubscribe = daemon_->wait_for("varlo_unsubscribe_events");
    ASSERT_TRUE(unsubscribe);
    // The subscription id goes out as the only positional parameter.
    EXPECT_EQ(unsubscribe->params, "[9]");
  }
  // Every item pushed has reached the reader once a later answer has.
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  // What was buffered is still delivered; then the stream ends, or goes on.
  std::vector<std::string> kept(c.pushed.begin(), c.pushed.begin() + static_cast<std::ptrdiff_t>(c.kept));
  // Asks for every pushed item; it gets only the kept ones, because the stream ends after them.
  EXPECT_EQ(take_texts(*stream, c.pushed.size()), kept);
  if (c.bound.empty()) {
    // The stream is still live, so a new item reaches the consumer.
    daemon_->push("9", {"99"});
    EXPECT_EQ(take_texts(*stream, 1), std::vector<std::string>{"99"});
  }
  // Releasing an ended subscription sends no second unsubscribe; releasing a live one sends its
  // only one.
  stream.reset();
  // The answer to this call means the unsubscribe sent before it has reached the fake.
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  std::size_t unsubscribes = 0;
  for (const auto& r : daemon_->requests())
    unsubscribes += r.method == "varlo_unsubscribe_events";
  // Exactly one unsubscribe in both kinds of case.
  EXPECT_EQ(unsubscribes, 1u);
  // Read before the logger is dropped, so it holds everything logged during the case.
  auto logged = sink->last_formatted();
  logger.reset();
  if (c.bound.empty()) {
    EXPECT_TRUE(logged.empty()) << logged.front();
    return;
  }
  // The passed bound produced exactly one message, and it is a warning.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("[warning]"), std::string::npos) << logged[0];
  EXPECT_NE(
      logged[0].find("subscription varlo_subscribe_events 9 ended: its consumer fell more than " + c.bound + " behind"),
      std::string::npos)
      << logged[0];
}

// Each instance is named after its case, as PrintTo does for failure output.
INSTANTIATE_TEST_SUITE_P(ItemsAndBytes, SubscriptionBoundTest, ::testing::ValuesIn(buffer_bound_cases()),
                         [](const auto& info) { return info.param.name; });

// An item counts until it is handed over, also once the consumer has taken it out of the reader's buffer with the
// items around it.
TEST_F(SubscriptionTest, ItemsTakenButNotHandedOverStillCount) {
  // An item still counts against the byte bound after the consumer's take moves it out of the
  // reader's buffer, until it is handed over.
  start_daemon();
  // Three items of 600 bytes: 1800, within the 2000 set below.
  daemon_->script("varlo_subscribe_events", Reply::subscription("9", {sized(600), sized(600), sized(600)}));
  daemon_->script("varlo_sites", Reply::result("[]"));
  auto options = ClientTest::options();
  options.subscription_buffer_bytes = 2000;
  // max_message_size equals the byte bound, so 2000 is the bound in effect.
  options.max_message_size = 2000;
  auto client = connect(options);
  auto stream = subscribe_texts(*client);
  // All three items are at the client once this answer is.
  EXPECT_TRUE(call<json::RawJson>(*client, "varlo_sites"));
  // The consumer takes all three from the reader and is handed one: two still count, so the fifth item ends it.
  EXPECT_EQ(take_texts(*stream, 1).size(), 1u);
  // Two still count, 1200 bytes; y makes 1800 and fits, z makes 2400 and passes 2000.
  daemon_->push("9", {sized(600, 'y'), sized(600, 'z')});
  // Passing the bound makes the client send the unsubscribe.
  ASSERT_TRUE(daemon_->wait_for("varlo_unsubscribe_events"));
  // The two remaining x items and y are delivered; z was never kept.
  EXPECT_EQ(take_texts(*stream, 5), (std::vector<std::string>{sized(600), sized(600), sized(600, 'y')}));
}

// A consumer that drains each batch never passes the item bound, even when a batch fills it
// exactly.
TEST_F(SubscriptionTest, ConsumerWithinTheLimitKeepsEveryItem) {
  start_daemon();
  daemon_->script("varlo_subscribe_events", Reply::subscription("9", numbered(0, 8)));
  auto options = ClientTest::options();
  options.subscription_buffer = 8;
  // Eight items of each push reach the item bound of 8 without passing it.
  auto client = connect(options);
  auto stream = subscribe(*client);
  EXPECT_EQ(take(*stream, 8), range(0, 8));
  daemon_->push("9", numbered(8, 16));
  // The second batch arrives intact, as the first was taken before it came.
  EXPECT_EQ(take(*stream, 8), range(8, 16));
}

// Each round cancels next() while one item arrives; that item either comes back from the cancelled
// wait or stays buffered, so none is lost.
TEST_F(SubscriptionTest, NextCancelledWhileItemsArriveLosesNone) {
  constexpr long ROUNDS = 300;
  start_daemon();
  daemon_->script("varlo_subscribe_events", Reply::subscription("9"));
  auto client = connect();
  auto stream = subscribe(*client);
  std::vector<long> got;
  for (long i = 0; i < ROUNDS; ++i) {
    auto item = cancel_while_arriving(io_, stream->next(), [&] { daemon_->push("9", {std::to_string(i)}); });
    // No outcome means cancelled before waiting; an ended stream is skipped; an undecodable item
    // would be -1.
    if (item && *item) got.push_back(**item ? static_cast<long>(***item) : -1);
  }
  // The items of the cancelled waits stayed buffered: they come after, in order.
  auto rest = take(*stream, ROUNDS - got.size());
  got.insert(got.end(), rest.begin(), rest.end());
  // All items, in the order pushed.
  EXPECT_EQ(got, range(0, ROUNDS));
}

// When the daemon ends the connection, buffered items are still delivered, the stream then ends,
// and no unsubscribe is sent.
TEST_F(SubscriptionTest, ConnectionEndEndsTheStreamWithoutUnsubscribing) {
  start_daemon();
  daemon_->script("varlo_subscribe_events", Reply::subscription("4", {"1"}));
  auto client = connect();
  auto stream = subscribe(*client);
  // The item "1" is already queued before the close.
  daemon_->close_connections();
  // Asks for five but gets the one buffered item before the end.
  EXPECT_EQ(take(*stream, 5), std::vector<long>{1});
  EXPECT_TRUE(ended(*stream));
  // Releasing the ended stream, then the client, sends no unsubscribe.
  stream.reset();
  client.reset();
  // Waits for the connection to end so requests() is final.
  daemon_->wait_for_disconnect(0);
  for (const auto& r : daemon_->requests())
    EXPECT_NE(r.method, "varlo_unsubscribe_events");
}

// Releasing the client ends its streams even though the stream is still held, and closes the
// connection.
TEST_F(SubscriptionTest, LettingGoOfTheClientEndsItsStreams) {
  start_daemon();
  daemon_->script("varlo_subscribe_events", Reply::subscription("5"));
  auto client = connect();
  auto stream = subscribe(*client);
  client.reset();
  // The held stream reports its end once the client is gone.
  EXPECT_TRUE(ended(*stream));
  EXPECT_TRUE(daemon_->wait_for_disconnect(0).has_value());
}

// A refused subscribe returns the daemon's error, and a subscription id that does not parse is a
// parse error.
TEST_F(SubscriptionTest, RefusedSubscriptionIsAnError) {
  start_daemon();
  // The error data decodes to a daemon error, so it maps to internal "busy".
  daemon_->script("varlo_subscribe_events", Reply::error(-32000, "no", R"({"code":"internal","message":"busy"})"));
  // The answer's subscription id is an array, not an id.
  daemon_->script("varlo_subscribe_logs", Reply::subscription("[1]"));
  auto client = connect();
  // "u" is the unsubscribe method; no stream is made, so it is never sent.
  auto refused = run([&] { return client->subscribe<std::uint32_t>("varlo_subscribe_events", {}, "u"); });
  EXPECT_EQ(TunnelError::from_client_error(refused.error()), TunnelError::internal("busy"));
  auto odd_id = run([&] { return client->subscribe<std::uint32_t>("varlo_subscribe_logs", {}, "u"); });
  EXPECT_EQ(odd_id.error().kind, ClientError::Kind::parse);
}

}  // namespace
}  // namespace varlo_rpc

namespace varlo_rpc {
namespace {

// ---- method stubs -----------------------------------------------------------------------------------------------

TEST_F(ClientTest, StubsWriteTheirArgumentsAsPositionalParameters) {
  // Every stub sends its arguments as a positional array, in the order the stub takes them.
  start_daemon();
  // Only signup is scripted; its null answer makes signup succeed.
  daemon_->script("varlo_signup", varlo_test::Reply::result("null"));
  auto client = connect();
  // Every other method is unscripted: the fake answers "Method not found", which is all the stub's result needs here.
  // Arguments are named first: g++ 12 destroys a braced temporary twice when it is passed straight into a
  // coroutine inside co_await.
  UpdateSite no_change;
  // An empty query; its default fields are left out, giving {}.
  LogQuery any_line;
  SignupRequest request{"n", "e@x", "ok"};
  // The stubs are called one after another on one coroutine, so their requests reach the fake in
  // this order.
  auto signed_up = run([&]() -> asio::awaitable<bool> {
    auto site = co_await client->site_update("web", no_change);
    auto none = co_await client->cloudflared_use(std::nullopt);
    // Backslashes are kept in the path and doubled by JSON escaping in the request.
    std::optional<std::filesystem::path> path("C:\\bin\\cloudflared");
    auto some = co_await client->cloudflared_use(path);
    // The enum value is written as its snake_case text.
    auto skill = co_await client->skill_install(SkillTarget::ClaudeCode);
    auto lines = co_await client->logs(any_line);
    auto signup = co_await client->signup(request);
    // Only signup's result is checked; the others get "Method not found".
    co_return signup.has_value();
  });
  EXPECT_TRUE(signed_up);
  std::vector<std::string> sent;
  for (const auto& r : daemon_->requests())
    sent.push_back(r.method + " " + r.params.value_or("-"));
  // An empty optional is sent as null, and each request's parameters form an array of one element.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"(varlo_site_update ["web",{}])",
                      "varlo_cloudflared_use [null]",
                      R"(varlo_cloudflared_use ["C:\\bin\\cloudflared"])",
                      R"(varlo_skill_install ["claude_code"])",
                      "varlo_logs [{}]",
                      R"(varlo_signup [{"name":"n","email":"e@x","consent_text":"ok"}])",
                  }));
}

// subscribe_events sends no params and decodes items as events; an event of an unknown type is an
// error item, and the stream goes on.
TEST_F(ClientTest, EventSubscriptionHasNoParamsAndReadsEvents) {
  start_daemon();
  // "nope" is not a known event type, so that item fails to decode.
  daemon_->script("varlo_subscribe_events",
                  varlo_test::Reply::subscription("3", {R"({"type":"keys_changed"})", R"({"type":"nope"})"}));
  auto client = connect();
  auto kinds = run([&]() -> asio::awaitable<std::vector<bool>> {
    auto stream = co_await client->subscribe_events();
    std::vector<bool> decoded;
    // A refused subscribe yields an empty vector, which fails the check below.
    if (!stream) co_return decoded;
    for (int i = 0; i < 2; ++i) {
      auto item = co_await stream->next();
      // false both at the end of the stream and for an item that failed to decode.
      decoded.push_back(item && item->has_value());
    }
    co_return decoded;
  });
  EXPECT_EQ(kinds, (std::vector<bool>{true, false}));
  // The subscribe request has no "params" key.
  EXPECT_EQ(daemon_->requests().at(0).text, R"({"jsonrpc":"2.0","id":0,"method":"varlo_subscribe_events"})");
}

}  // namespace
}  // namespace varlo_rpc
