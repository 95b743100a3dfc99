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
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/daemon/daemon.hpp"
#include "core/startup/runtime.hpp"
#include "fake_daemon.hpp"
#include "support/fake_shell.hpp"
#include "support/log_capture.hpp"
#include "support/polling.hpp"
#include "support/temp_home.hpp"
#include "varlo_rpc/types/event.hpp"
#include "varlo_rpc/types/site.hpp"

namespace varlo::core::testing {

// A site as the daemon reports it, with what the tray and the notifications read.
varlo_rpc::Site site(std::string id, varlo_rpc::SiteStatus status, bool enabled = true);
varlo_rpc::Event site_changed(varlo_rpc::Site site);

// A temporary home with its runtime folder, the recording shell with its tray icon, a fresh `Daemon`, the daemon's
// log, and a runtime of two workers as in the app. At the end the workers stop before anything they use goes, and
// the daemon state lets its client go before the runtime.
class DaemonTest : public ::testing::Test {
 public:
  DaemonTest();
  ~DaemonTest() override;

  boost::asio::any_io_executor executor() { return runtime_.executor(); }

  // Runs a coroutine (a callable answering an awaitable) on the workers and waits for its result.
  template <class F>
  auto run(F f) {
    return boost::asio::co_spawn(runtime_.executor(), std::move(f), boost::asio::use_future).get();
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
  startup::Runtime runtime_;
  std::unique_ptr<varlo_test::FakeDaemon> fake_daemon_;
};

}  // namespace varlo::core::testing
