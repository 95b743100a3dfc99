#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/app.hpp"
#include "core/commands/pending_pieces.hpp"
#include "core/daemon/daemon.hpp"
#include "core/registry/interface_builder.hpp"
#include "core/shell/typed_events.hpp"

namespace varlo::core::startup {

using commands::App;
using commands::AppBuilder;
using commands::Facility;
using commands::RunEvent;
using commands::SingleInstanceFacility;
using shell::StateManager;
using updater::UpdaterEnvironment;

// The exit code of a start-up that cannot go on: the context could not be created, the app could not be built or
// its setup failed.
inline constexpr int FATAL_EXIT_CODE = 101;
// The stack of the thread that creates the application context.
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

// The app's typed interface over its one dispatcher: the 50 commands and the six page events, checked.
std::expected<registry::InterfaceBuilder, std::string> build_interface();

// Starts the daemon supervisor as a task of the runtime, for the life of the app.
void spawn_daemon_supervisor(const App& app);

// What start-up runs at each of its places. The defaults are the app's own pieces; a test replaces them to record
// the order. `build_context` and `create_builder` have no default: the program's `main` gives them (the context
// carries the page the executable embeds).
struct StartupSteps {
  std::function<std::expected<registry::InterfaceBuilder, std::string>()> build_interface = startup::build_interface;
  std::function<AppContext()> build_context;
  std::function<void(std::string_view identifier)> migrate_legacy_data;  // the legacy-data move when empty
  std::function<std::unique_ptr<AppBuilder>(const AppContext&)> create_builder;
  std::function<std::shared_ptr<daemon::Daemon>()> new_daemon = [] { return std::make_shared<daemon::Daemon>(); };
  std::function<void(const registry::InterfaceBuilder&, StateManager&)> mount_events = registry::mount_typed_events;
  std::function<void(const App&)> spawn_supervisor = spawn_daemon_supervisor;
  std::function<void(const App&)> install_pending_update = commands::install_pending_update;
  // Where updates come from and go to; by default the configuration's endpoint, key and version, and this process.
  std::function<UpdaterEnvironment(const AppContext&)> updater_environment = [](const AppContext& context) {
    return updater::running_environment(updater::settings_from(context.config));
  };
  std::ostream* errors = nullptr;  // where fatal messages go; standard error when null
};

// The whole life of the program on the main thread, in this order: the typed interface (a repeated command or event
// name ends start-up here, with its message); the application context on a thread of its own with an 8 MiB stack,
// joined at once; the legacy-data move; the builder and its facilities (single instance first); `Daemon`, then an
// empty `PendingUpdate` and the updater's environment under the state manager; the command handler, the setup hook
// (which mounts the events and then lets the interface go) and the window-event hook; the build; the event loop with
// the run-event handler. Then the runtime's tasks end and the logs are flushed. Answers the process's exit code: the
// event loop's, the single-instance hand-over's, or FATAL_EXIT_CODE after writing the fatal message.
int run(std::vector<std::string> arguments, StartupSteps steps);

// The facilities, in registration order, with the settings the app chooses.
std::vector<Facility> app_facilities(SingleInstanceFacility single_instance);

// Runs `build` on a new thread with an 8 MiB stack and waits for it. The error is the line to report: the thread
// could not be created, or `build` failed inside it.
std::expected<AppContext, std::string> create_context_on_own_thread(const std::function<AppContext()>& build);

// The setup hook: mounts the interface's events first, then creates the tray and applies "--hidden", and only when
// that worked starts the daemon supervisor. Answers init_shell's error.
std::expected<void, std::string> setup_app(const App& app, const registry::InterfaceBuilder& interface,
                                           std::span<const std::string> arguments, const StartupSteps& steps);

// The window-event hook: hands every window event to the shell's handler.
shell::CloseDecision on_window_event(const App& app, std::string_view label, shell::WindowEvent event);

// The run-event handler: on the final exit event, installs a downloaded update; every other event passes.
void handle_run_event(const App& app, RunEvent event, const std::function<void(const App&)>& install_pending_update);

// Starts the restart-to-update task detached: the tray's "Restart to Update".
void start_restart_to_update(const App& app);

}  // namespace varlo::core::startup
