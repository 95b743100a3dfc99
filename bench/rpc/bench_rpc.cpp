// Latency of one small call through DaemonClient against the fake daemon, beside the floor: a bare Beast
// WebSocket echo over the same kind of Unix socket, with a server on a thread of its own like the fake daemon.
// And how many subscription items per second reach a consumer.
//
// Each side's client runs on the benchmark's own thread (io_context::run_one), so the figures hold the
// protocol work and the thread hops to the peer, not a worker pool's wake-ups.
#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <thread>

#include "drive.hpp"
#include "fake_daemon.hpp"
#include "scoped_env.hpp"
#include "varlo_rpc/client/daemon_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using varlo_bench::Clock;
using varlo_bench::drive;
using varlo_bench::micros_since;
using Socket = asio::local::stream_protocol::socket;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view REQUEST = R"({"jsonrpc":"2.0","id":0,"method":"varlo_ping"})";
constexpr std::string_view ANSWER = R"({"jsonrpc":"2.0","id":0,"result":1})";

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  auto p = varlo_bench::percentiles(micros);
  state.counters["p50_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
}

// The client side of every benchmark: a fake daemon on a temporary socket and a connected client.
struct ClientAgainstFake {
  explicit ClientAgainstFake(varlo_rpc::ClientOptions options = {}) {
    varlo_test::FakeDaemon::Options o;
    o.socket = dir.path() / "varlo-bench.sock";
    o.record = false;
    daemon = std::make_unique<varlo_test::FakeDaemon>(std::move(o));
    drive(io, [&]() -> asio::awaitable<void> {
      auto connected =
          co_await varlo_rpc::connect_to_socket(daemon->socket(), {varlo_rpc::ClientKind::Desktop, {}}, options);
      if (connected) client = std::move(*connected);
    });
  }

  varlo_test::TempDir dir;
  std::unique_ptr<varlo_test::FakeDaemon> daemon;
  asio::io_context io;
  varlo_rpc::DaemonClient client;
};

void BM_DaemonClientCall(benchmark::State& state) {
  ClientAgainstFake f;
  f.daemon->script("varlo_ping", varlo_test::Reply::result("1"));
  std::vector<double> micros;
  micros.reserve(1 << 20);
  drive(f.io, [&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      auto start = Clock::now();
      auto answer = co_await f.client.call<std::uint32_t>("varlo_ping");
      micros.push_back(micros_since(start));
      if (!answer) state.SkipWithError(answer.error().display().c_str());
    }
  });
  report_percentiles(state, micros);
}
BENCHMARK(BM_DaemonClientCall)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The floor: the same request and answer sizes through Beast alone, no JSON-RPC.
asio::awaitable<void> echo_session(websocket::stream<Socket> ws) {
  auto [ec] = co_await ws.async_accept(as_result);
  beast::flat_buffer buffer;
  while (!ec) {
    std::tie(ec, std::ignore) = co_await ws.async_read(buffer, as_result);
    if (ec) break;
    buffer.consume(buffer.size());
    std::tie(ec, std::ignore) = co_await ws.async_write(asio::buffer(ANSWER), as_result);
  }
}

void BM_BareWebSocketEcho(benchmark::State& state) {
  varlo_test::TempDir dir;
  auto path = (dir.path() / "echo.sock").native();
  asio::io_context server_io;
  asio::local::stream_protocol::acceptor acceptor(server_io, asio::local::stream_protocol::endpoint(path));
  acceptor.async_accept([&](boost::system::error_code ec, Socket socket) {
    if (!ec) asio::co_spawn(server_io, echo_session(websocket::stream<Socket>(std::move(socket))), asio::detached);
  });
  std::thread server([&] { server_io.run(); });

  asio::io_context io;
  websocket::stream<Socket> ws(io);
  std::vector<double> micros;
  micros.reserve(1 << 20);
  drive(io, [&]() -> asio::awaitable<void> {
    co_await beast::get_lowest_layer(ws).async_connect(asio::local::stream_protocol::endpoint(path), as_result);
    ws.auto_fragment(false);
    ws.text(true);
    co_await ws.async_handshake("localhost", "/", as_result);
    beast::flat_buffer buffer;
    for (auto _ : state) {
      auto start = Clock::now();
      co_await ws.async_write(asio::buffer(REQUEST), as_result);
      auto [ec, n] = co_await ws.async_read(buffer, as_result);
      buffer.consume(buffer.size());
      micros.push_back(micros_since(start));
      if (ec) state.SkipWithError(ec.message().c_str());
    }
    co_await ws.async_close(websocket::close_code::normal, as_result);
  });
  server_io.stop();
  server.join();
  report_percentiles(state, micros);
}
BENCHMARK(BM_BareWebSocketEcho)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Bursts below the buffer limit, each taken in full before the next is pushed.
void BM_SubscriptionItems(benchmark::State& state) {
  constexpr std::size_t BURST = 1000;
  ClientAgainstFake f;
  f.daemon->script("varlo_subscribe_events", varlo_test::Reply::subscription("1"));
  std::vector<std::string> burst(
      BURST, R"({"type":"log","data":{"at":"2024-01-01T00:00:00Z","level":"info","source":"x","message":"line"}})");
  drive(f.io, [&]() -> asio::awaitable<void> {
    auto stream =
        co_await f.client.subscribe<varlo_rpc::json::RawJson>("varlo_subscribe_events", {}, "varlo_unsubscribe_events");
    if (!stream) {
      state.SkipWithError(stream.error().display().c_str());
      co_return;
    }
    for (auto _ : state) {
      f.daemon->push("1", burst);
      for (std::size_t i = 0; i < BURST; ++i) {
        auto item = co_await stream->next();
        if (!item || !*item) {
          state.SkipWithError("stream ended");
          co_return;
        }
      }
    }
  });
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BURST));
}
BENCHMARK(BM_SubscriptionItems)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
