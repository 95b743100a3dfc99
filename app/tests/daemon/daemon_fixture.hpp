#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/daemon/daemon.hpp"
#include "fake_daemon.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_home.hpp"
#include "varlo_rpc/types/event.hpp"
#include "varlo_rpc/types/site.hpp"

namespace varlo::core::testing {

// A site as the daemon reports it, with what the tray and the notifications read.
varlo_rpc::Site site(std::string id, varlo_rpc::SiteStatus status, bool enabled = true);
varlo_rpc::Event site_changed(varlo_rpc::Site site);

// Polls `done` every few milliseconds until it holds or `limit` has passed; answers whether it held. For waiting on
// other threads and processes, which run on their own clocks.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20));

// Keeps what is logged to one target while it lives, as "<level> <message>" lines. Made before the runtime's
// workers start and dropped after they stopped, since a logger's sinks cannot change while it logs.
class LogCapture {
 public:
  explicit LogCapture(std::string_view target);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;

 private:
  class Sink;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
};

// A temporary home with its runtime folder, the recording shell with its tray icon, a fresh `Daemon`, the daemon's
// log, and a runtime of two workers as in the app. At the end the workers stop before anything they use goes, and
// the daemon state lets its client go before the runtime.
class DaemonTest : public ::testing::Test {
 public:
  DaemonTest();
  ~DaemonTest() override;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs a coroutine (a callable answering an awaitable) on the workers and waits for its result.
  template <class F>
  auto run(F f) {
    return boost::asio::co_spawn(io_, std::move(f), boost::asio::use_future).get();
  }

  // Where the app looks for the daemon with this home.
  std::filesystem::path socket_path() const;
  // A fake daemon listening there.
  varlo_test::FakeDaemon& start_fake_daemon(varlo_test::Handshake handshake = varlo_test::Handshake::accept);
  void stop_fake_daemon() { fake_daemon_.reset(); }
  // A client of our own to the fake daemon.
  std::expected<daemon::ClientHandle, varlo_rpc::TunnelError> connect();

  // Whether the shell's trace holds a line containing `text`, at least `count` times.
  bool trace_has(std::string_view text, std::size_t count = 1) const;

  TempHome home;
  FakeShell fake;
  LogCapture daemon_log;
  std::shared_ptr<daemon::Daemon> daemon = std::make_shared<daemon::Daemon>();

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  std::unique_ptr<varlo_test::FakeDaemon> fake_daemon_;
};

}  // namespace varlo::core::testing
