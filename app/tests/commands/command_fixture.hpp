#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/commands/app.hpp"
#include "core/daemon/daemon.hpp"
#include "core/shell/state_manager.hpp"
#include "core/startup/runtime.hpp"
#include "fake_daemon.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_home.hpp"
#include "support/update_fixtures.hpp"
#include "varlo_rpc/client/daemon_client.hpp"

namespace varlo::core::commands {

inline void PrintTo(const CommandAnswer& answer, std::ostream* os) {
  *os << (answer.ok ? "ok " : "failed ") << answer.json;
}

}  // namespace varlo::core::commands

namespace varlo::core::testing {

using commands::CommandAnswer;

// What one invocation was answered, as the page would see it.
struct Answered {
  bool taken = false;  // whether the dispatcher took the name
  std::optional<CommandAnswer> answer;
};

// The dispatcher inside an app as start-up builds it: a recording shell, the state manager holding `Daemon` and
// `PendingUpdate`, and a runtime of two workers; a fake daemon that the test scripts, and a temporary home. The
// daemon is connected only when the test says so.
class CommandTest : public ::testing::Test {
 protected:
  // Answers come fast from the fake; the generous limit only matters when something is broken.
  static constexpr std::chrono::seconds GENEROUS{30};

  CommandTest();
  static varlo_test::FakeDaemon::Options daemon_options(std::filesystem::path socket) {
    varlo_test::FakeDaemon::Options options;
    options.socket = std::move(socket);
    return options;
  }
  ~CommandTest() override;

  // Connects a client to the fake daemon with `request_timeout` and places it in `Daemon` as the supervisor would.
  void connect(std::chrono::steady_clock::duration request_timeout = GENEROUS);

  // Invokes `command` with `payload` and waits for its one answer (none for a name the dispatcher does not take).
  Answered invoke(const std::string& command, const std::string& payload = "{}");
  // The same without waiting: the answer is counted when it comes.
  bool invoke_later(const std::string& command, const std::string& payload,
                    std::function<void(CommandAnswer)> on_answer);

  // The shell's trace, waiting until `entries` lines are there (or giving up after a generous limit).
  std::vector<std::string> trace_once(std::size_t entries);

  TempHome home;
  FakeShell fake;
  shell::StateManager& state = fake.state;
  std::shared_ptr<daemon::Daemon> daemon = std::make_shared<daemon::Daemon>();
  std::shared_ptr<commands::PendingUpdate> pending = std::make_shared<commands::PendingUpdate>();
  // The updater of a copy not installed from the package, whose manifest address nobody answers.
  StartRecorder installer_starts;
  std::shared_ptr<updater::UpdaterEnvironment> updater_environment = std::make_shared<updater::UpdaterEnvironment>(
      test_environment("http://127.0.0.1:9/latest.json", "0.3.0", {}, home.root(), installer_starts));
  varlo_test::FakeDaemon fake_daemon{daemon_options(home.root() / "daemon.sock")};
  startup::Runtime runtime;
  commands::App app{fake.shell(), state, runtime.executor()};

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::size_t invocations_ = 0;
  std::size_t answers_ = 0;
};

}  // namespace varlo::core::testing
