#pragma once

#include <optional>
#include <string>

#include "core/commands/app.hpp"
#include "support/fake_shell.hpp"

namespace varlo::core::testing {

// A window shell's application builder that records every call on the fake shell's trace, as "facility logging
// level=Info" or "run", and plays the event loop: at `run` it creates the two configured windows ("main" visible,
// "menubar" hidden), calls the setup hook, then reports the exit to the run-event handler.
class FakeAppBuilder final : public commands::AppBuilder {
 public:
  explicit FakeAppBuilder(FakeShell& fake) : fake_(fake) {}

  std::optional<int> add_facility(commands::Facility facility) override;
  shell::StateManager& state() override { return fake_.state; }
  void set_command_handler(commands::CommandHandler handler) override;
  void set_setup_hook(commands::SetupHook hook) override;
  void set_window_event_hook(commands::WindowEventHook hook) override;
  std::expected<void, std::string> build(const AppContext& context, boost::asio::any_io_executor runtime) override;
  std::expected<int, std::string> run(commands::RunEventHandler handler) override;

  // A second launch: the single-instance facility ends the process with this code.
  std::optional<int> hand_over_with;
  std::optional<std::string> build_error;
  // What the event loop ends with.
  int exit_code = 0;
  // Runs inside the event loop, after the setup hook succeeded, while the runtime runs.
  std::function<void(const commands::App&)> during_loop;

  // Available from `build` on.
  const std::optional<commands::App>& app() const { return app_; }
  const commands::CommandHandler& command_handler() const { return commands_; }
  const commands::WindowEventHook& window_event_hook() const { return window_events_; }
  const commands::SingleInstanceFacility& single_instance() const { return single_instance_; }

 private:
  FakeShell& fake_;
  commands::CommandHandler commands_;
  commands::SetupHook setup_;
  commands::WindowEventHook window_events_;
  commands::SingleInstanceFacility single_instance_;
  std::optional<commands::App> app_;
};

}  // namespace varlo::core::testing
