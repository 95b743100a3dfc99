#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_daemon.hpp"
#include "scoped_env.hpp"
#include "varlo_rpc/client/daemon_client.hpp"

namespace varlo_rpc {

inline void PrintTo(const TunnelError& e, std::ostream* os) {
  *os << json::to_text(e.to_failure_body());
}

inline void PrintTo(const ClientError& e, std::ostream* os) {
  *os << "ClientError{kind " << static_cast<int>(e.kind) << ", " << e.display() << (e.data ? ", data " + *e.data : "")
      << "}";
}

}  // namespace varlo_rpc

namespace varlo_rpc::testing {

// Runs a client against the fake daemon: a temporary home and runtime folder, the fake listening on the
// endpoint the client derives from them, and an io_context run by two workers as in the application.
class ClientTest : public ::testing::Test {
 protected:
  // Answers come fast from the fake; the generous limit only matters when something is broken.
  static ClientOptions options() {
    ClientOptions o;
    o.request_timeout = std::chrono::seconds(30);
    o.handshake_timeout = std::chrono::seconds(30);
    return o;
  }

  ClientTest() {
    env_.set("HOME", (dir_.path() / "home").native());
    env_.set("XDG_RUNTIME_DIR", dir_.path().native());
    env_.set("VARLO_HOME", std::nullopt);
    env_.set("USERNAME", "dev");
    for (int i = 0; i < 2; ++i)
      workers_.emplace_back([this] { io_.run(); });
  }

  ~ClientTest() override {
    work_.reset();
    io_.stop();
    for (auto& w : workers_)
      w.join();
  }

  std::filesystem::path socket_path() const { return dir_.path() / "varlo-dev.sock"; }

  varlo_test::FakeDaemon& start_daemon(varlo_test::FakeDaemon::Options o = {}) {
    o.socket = socket_path();
    daemon_.reset();  // its socket file goes with it
    daemon_ = std::make_unique<varlo_test::FakeDaemon>(std::move(o));
    return *daemon_;
  }

  // Runs a coroutine (a callable returning an awaitable) on the workers and waits for its result.
  template <class F>
  auto run(F f) {
    return boost::asio::co_spawn(io_, std::move(f), boost::asio::use_future).get();
  }

  std::expected<std::shared_ptr<DaemonClient>, TunnelError> try_connect(ClientOptions o = options(),
                                                                        ClientInfo info = {ClientKind::Desktop, {}}) {
    return run([&]() -> boost::asio::awaitable<std::expected<std::shared_ptr<DaemonClient>, TunnelError>> {
      auto client = co_await connect_to_daemon(info, o);
      if (!client) co_return std::unexpected(client.error());
      co_return std::make_shared<DaemonClient>(std::move(*client));
    });
  }

  std::shared_ptr<DaemonClient> connect(ClientOptions o = options()) {
    auto client = try_connect(std::move(o));
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().message);
    return client ? *client : std::make_shared<DaemonClient>();
  }

  // One call, its failure mapped for the page.
  template <class T>
  std::expected<T, TunnelError> call(DaemonClient& client, std::string method, Params params = {},
                                     std::optional<Duration> timeout = {}) {
    auto result = run([&]() { return client.call<T>(method, params, timeout); });
    if (!result) return std::unexpected(TunnelError::from_client_error(result.error()));
    if constexpr (std::is_void_v<T>)
      return {};
    else
      return std::move(*result);
  }

  varlo_test::TempDir dir_;
  varlo_test::ScopedEnv env_;
  std::unique_ptr<varlo_test::FakeDaemon> daemon_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  std::vector<std::thread> workers_;
};

}  // namespace varlo_rpc::testing
