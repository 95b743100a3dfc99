#pragma once

#include <optional>
#include <string>

#include "core/startup/app.hpp"
#include "support/fake_shell.hpp"

namespace varlo::core::testing {

// A window shell's application builder that records every call on the fake shell's trace, as "facility logging
// level=Info" or "run", and plays the event loop: at `run` it creates the two configured windows ("main" visible,
// "menubar" hidden), calls the setup hook, then reports the exit to the run-event handler.
class FakeAppBuilder final : public startup::AppBuilder {
 public:
  explicit FakeAppBuilder(FakeShell& fake) : fake_(fake) {}

  std::optional<int> add_facility(startup::Facility facility) override;
  startup::StateManager& state() override { return fake_.state; }
  void set_command_handler(startup::CommandHandler handler) override;
  void set_setup_hook(startup::SetupHook hook) override;
  void set_window_event_hook(startup::WindowEventHook hook) override;
  std::expected<void, std::string> build(const AppContext& context, boost::asio::any_io_executor runtime) override;
  std::expected<int, std::string> run(startup::RunEventHandler handler) override;

  // A second launch: the single-instance facility ends the process with this code.
  std::optional<int> hand_over_with;
  std::optional<std::string> build_error;
  // What the event loop ends with.
  int exit_code = 0;
  // Runs inside the event loop, after the setup hook succeeded, while the runtime runs.
  std::function<void(const startup::App&)> during_loop;

  // Available from `build` on.
  const std::optional<startup::App>& app() const { return app_; }
  const startup::CommandHandler& command_handler() const { return commands_; }
  const startup::WindowEventHook& window_event_hook() const { return window_events_; }
  const startup::SingleInstanceFacility& single_instance() const { return single_instance_; }

 private:
  FakeShell& fake_;
  startup::CommandHandler commands_;
  startup::SetupHook setup_;
  startup::WindowEventHook window_events_;
  startup::SingleInstanceFacility single_instance_;
  std::optional<startup::App> app_;
};

}  // namespace varlo::core::testing
