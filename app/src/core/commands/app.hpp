#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/commands/command_handler.hpp"
#include "core/commands/pending_pieces.hpp"
#include "core/context/app_context.hpp"
#include "core/shell/shell.hpp"
#include "core/shell/state_manager.hpp"
#include "core/shell/window_events.hpp"

namespace varlo::core::commands {

// The application handle: what every hook, handler, command and task gets a copy of. The shell and the state live
// until the runtime's workers are joined; the runtime runs the asynchronous tasks.
struct App {
  shell::Shell shell;
  shell::StateManager& state;
  boost::asio::any_io_executor runtime;
};

// ---- facilities, registered in a fixed order with the settings the app chooses ---------------------------------

// A second launch hands its arguments and working folder to the running instance, whose callback gets them.
struct SingleInstanceFacility {
  std::function<void(const App& app, std::span<const std::string> arguments,
                     const std::filesystem::path& working_folder)>
      on_second_instance;
};
struct UpdaterFacility {};
enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warn, Error };
struct LoggingFacility {
  LogLevel level = LogLevel::Info;
};
// Saves and restores window geometry: size, position, maximized, decorations and full screen. Visibility is never
// restored.
struct WindowStateFacility {
  std::vector<std::string> excluded_windows;
};
struct AutostartFacility {
  std::vector<std::string> arguments;  // what the entry launches the program with
};
struct ClipboardFacility {};
struct DialogsFacility {};
struct FileAccessFacility {};
struct NotificationsFacility {};
struct OpenerFacility {};
struct PositionerFacility {};

using Facility = std::variant<SingleInstanceFacility, UpdaterFacility, LoggingFacility, WindowStateFacility,
                              AutostartFacility, ClipboardFacility, DialogsFacility, FileAccessFacility,
                              NotificationsFacility, OpenerFacility, PositionerFacility>;

// The facility's name as logs and test traces show it, for example "single_instance".
std::string_view facility_name(const Facility& facility);

// ---- hooks ---------------------------------------------------------------------------------------------------------

// Runs once on the main thread when the event loop is ready and the configured windows exist. An error ends
// start-up.
using SetupHook = std::function<std::expected<void, std::string>(const App&)>;
// Every event of every window, on the main thread.
using WindowEventHook = std::function<shell::CloseDecision(const App&, std::string_view label, shell::WindowEvent)>;

// What the event loop reports about its end. `exit_requested` comes first and never prevents the exit; `exit` is the
// final exit event, after which the shell cleans up.
enum class RunEvent : std::uint8_t { exit_requested, exit };
using RunEventHandler = std::function<void(const App&, RunEvent)>;

// ---- the window shell's application builder -----------------------------------------------------------------------

// Implemented by the GUI layer; start-up drives it in a fixed order, on the main thread.
class AppBuilder {
 public:
  virtual ~AppBuilder() = default;

  // Registers one facility. Answers an exit code when the facility ends the process right here (a second launch
  // that handed over to the running instance); start-up then stops and the process exits with it.
  virtual std::optional<int> add_facility(Facility facility) = 0;
  // The shell's state manager, under which start-up places the shared state.
  virtual shell::StateManager& state() = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_window_event_hook(WindowEventHook hook) = 0;
  // Assembles the application; the error is the shell's text.
  virtual std::expected<void, std::string> build(const AppContext& context, boost::asio::any_io_executor runtime) = 0;
  // Creates the configured windows, calls the setup hook and runs the event loop until the app exits. Answers the
  // exit code, or the setup hook's error when it failed (the loop then never ran).
  virtual std::expected<int, std::string> run(RunEventHandler handler) = 0;
};

}  // namespace varlo::core::commands
