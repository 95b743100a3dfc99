/*
 * Runs the program's whole start-up and shutdown. It builds the typed interface, creates the
 * application context on a thread of its own and moves legacy data, then registers the facilities,
 * managed state and hooks on the builder before the event loop runs. StartupSteps supplies the
 * replaceable pieces, and both setup_app and handle_run_event reach them through it. Any failing
 * step writes its message and yields FATAL_EXIT_CODE. After the loop, the runtime stops first,
 * then the daemon's client is released and the logs are flushed.
 */
#include "core/startup/run.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/local_commands.hpp"
#include "core/daemon/supervisor.hpp"
#include "core/log.hpp"
#include "core/registry/app_interface.hpp"
#include "core/shell/init_shell.hpp"
#include "core/shell/legacy_data.hpp"
#include "core/shell/tray_menu.hpp"
#include "core/startup/runtime.hpp"

namespace varlo::core::startup {

namespace asio = boost::asio;

namespace {

// The flush puts the message out before the process ends, and the return value lets callers write
// `return fatal(...)`.
int fatal(std::ostream& errors, const std::string& message) {
  errors << message << '\n' << std::flush;
  return FATAL_EXIT_CODE;
}

// What the context thread hands back to the thread that waits for it.
struct ContextJob {
  // Points at the caller's function, which outlives the thread because the caller joins before it
  // reads the job.
  const std::function<AppContext()>* build = nullptr;
  std::optional<AppContext> context;
  std::string failure;
};

// Catches every exception so that none leaves the thread. A failure becomes text in `failure` and
// leaves `context` empty, which is how the waiting thread tells the two outcomes apart.
void* create_context(void* raw) {
  auto& job = *static_cast<ContextJob*>(raw);
  pthread_setname_np(pthread_self(), "gen-context");
  try {
    job.context = (*job.build)();
  } catch (const std::exception& e) {
    job.failure = e.what();
  } catch (...) {
    job.failure = "unknown failure";
  }
  return nullptr;
}

// Returns false after writing the message, when the state manager refuses the value as already
// managed; the caller turns that into FATAL_EXIT_CODE itself.
template <class T>
bool manage(StateManager& state, std::shared_ptr<T> value, std::string_view name, std::ostream& errors) {
  if (state.manage(std::move(value), name)) return true;
  fatal(errors, "state " + std::string(name) + " is already managed");
  return false;
}

}  // namespace

// Single instance comes first, so a second launch hands over before any other facility is set up.
std::vector<Facility> app_facilities(SingleInstanceFacility single_instance) {
  return {
      std::move(single_instance),
      commands::UpdaterFacility{},
      commands::LoggingFacility{commands::LogLevel::Info},
      commands::WindowStateFacility{{std::string(shell::POPOVER_WINDOW)}},
      commands::AutostartFacility{{std::string(shell::HIDDEN_ARGUMENT)}},
      commands::ClipboardFacility{},
      commands::DialogsFacility{},
      commands::FileAccessFacility{},
      commands::NotificationsFacility{},
      commands::OpenerFacility{},
      commands::PositionerFacility{},
  };
}

// The stack size is set on the attributes before pthread_create. If setting it fails, no thread is
// made and the error is reported the same way. The join follows at once, so this call blocks until
// `build` ends; the gain is only the larger stack.
std::expected<AppContext, std::string> create_context_on_own_thread(const std::function<AppContext()>& build) {
  ContextJob job;
  job.build = &build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_SIZE);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, create_context, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    return std::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(error)));
  // `job` is read only after the join, so the two threads need no lock between them.
  pthread_join(thread, nullptr);
  if (!job.context) return std::unexpected("the generated context failed during creation: " + job.failure);
  return std::move(*job.context);
}

int run(std::vector<std::string> arguments, StartupSteps steps) {
  // Standard error is used when the steps name no stream.
  std::ostream& errors = steps.errors ? *steps.errors : std::cerr;

  // Preparation, before the window shell exists.
  auto interface = steps.build_interface();
  if (!interface) return fatal(errors, interface.error());
  auto context = create_context_on_own_thread(steps.build_context);
  if (!context) return fatal(errors, context.error());
  // An empty function means the shell's own legacy-data move runs, keyed on the configured
  // identifier.
  if (steps.migrate_legacy_data)
    steps.migrate_legacy_data(context->config.identity.identifier);
  else
    shell::migrate_legacy_data(context->config.identity.identifier);

  // Registration. A second launch ends at the first facility, before anything else exists.
  std::unique_ptr<AppBuilder> builder = steps.create_builder(*context);
  auto on_second_instance = [](const App& app, std::span<const std::string> args, const std::filesystem::path& folder) {
    shell::on_second_instance(app.shell, args, folder);
  };
  for (auto& facility : app_facilities(SingleInstanceFacility{on_second_instance})) {
    // A returned code ends the process at once with no message, for example a second instance that
    // handed its arguments to the first.
    if (auto exit_code = builder->add_facility(std::move(facility))) return *exit_code;
  }
  StateManager& state = builder->state();
  if (!manage(state, steps.new_daemon(), "Daemon", errors)) return FATAL_EXIT_CODE;
  if (!manage(state, std::make_shared<commands::PendingUpdate>(), "PendingUpdate", errors)) return FATAL_EXIT_CODE;
  if (!manage(state, std::make_shared<commands::UpdaterEnvironment>(steps.updater_environment(*context)), "Updater", errors))
    return FATAL_EXIT_CODE;
  // A command handler is installed only when the interface exposes a dispatcher.
  if (const auto* dispatcher = interface->dispatcher()) builder->set_command_handler(*dispatcher);
  // The interface moves into a shared pointer so the hook stays copyable. The hook moves it out on
  // its first call, so a second call finds null and fails. `steps` is captured by reference, which
  // holds because the event loop runs inside this call.
  builder->set_setup_hook([interface = std::make_shared<registry::InterfaceBuilder>(std::move(*interface)),
                           arguments = std::move(arguments), &steps](const App& app) mutable {
    // The descriptions and the catalogue are not needed once the events are mounted: they go with this call.
    auto held = std::move(interface);
    if (!held) return std::expected<void, std::string>(std::unexpect, "the setup hook ran a second time");
    return setup_app(app, *held, arguments, steps);
  });
  builder->set_window_event_hook(on_window_event);

  // The runtime's tasks use the builder's shell and state, so it is stopped before the builder goes.
  Runtime runtime;
  // Each failure returns a code from the lambda and still reaches the shared shutdown below.
  int exit_code = [&] {
    if (auto built = builder->build(*context, runtime.executor()); !built)
      return fatal(errors, "error while building the Varlo desktop app: " + built.error());
    auto ran = builder->run(
        [&steps](const App& app, RunEvent event) { handle_run_event(app, event, steps.install_pending_update); });
    if (!ran) return fatal(errors, "Failed to setup app: " + ran.error());
    return *ran;
  }();
  // Ends the runtime's tasks before the builder and state are destroyed, since those tasks use
  // them.
  runtime.stop();
  // The connected client's socket belongs to the runtime, so the shared state lets it go before the runtime goes.
  if (auto daemon = state.get<daemon::Daemon>()) daemon->set_client(nullptr);
  log::flush();
  return exit_code;
}

std::expected<registry::InterfaceBuilder, std::string> build_interface() {
  return registry::build_app_interface(commands::dispatch_command);
}

std::expected<void, std::string> setup_app(const App& app, const registry::InterfaceBuilder& interface,
                                           std::span<const std::string> arguments, const StartupSteps& steps) {
  steps.mount_events(interface, app.state);
  // When no PendingUpdate is managed, a fresh empty one stands in, so the tray handler always has
  // one to read.
  auto pending = app.state.get<commands::PendingUpdate>();
  if (!pending) pending = std::make_shared<commands::PendingUpdate>();
  shell::TrayHandlers handlers{
      .on_menu_item =
          [app, pending](std::string_view item_id) {
            // The handlers hold copies of `app`, so quit and restart can start long after setup
            // returns.
            shell::handle_tray_menu_event(app.shell, item_id, *pending,
                                          {.start_quit = [app] { commands::start_quit(app); },
                                           .start_restart_to_update = [app] { start_restart_to_update(app); }});
          },
      .on_icon_event =
          [shell = app.shell](const shell::TrayIconEvent& event) { shell::handle_tray_icon_event(shell, event); },
  };
  // A shell failure returns here, before the supervisor starts.
  if (auto initialised = shell::init_shell(app.shell, arguments, std::move(handlers)); !initialised) return initialised;
  steps.spawn_supervisor(app);
  return {};
}

shell::CloseDecision on_window_event(const App& app, std::string_view label, shell::WindowEvent event) {
  return shell::handle_window_event(app.shell, label, event);
}

void handle_run_event(const App& app, RunEvent event, const std::function<void(const App&)>& install_pending_update) {
  // Only the exit event acts, so the install runs once, as the loop ends.
  if (event == RunEvent::exit) install_pending_update(app);
}

void spawn_daemon_supervisor(const App& app) {
  daemon::spawn_supervisor(app.runtime, app.shell, app.state.get<daemon::Daemon>());
}

void start_restart_to_update(const App& app) {
  // Runs detached: the empty completion handler discards the task's outcome, including any
  // exception.
  asio::co_spawn(app.runtime, commands::run_restart_to_update(app), [](std::exception_ptr) {});
}

}  // namespace varlo::core::startup
