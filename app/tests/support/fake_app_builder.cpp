/*
 * Plays a window shell's application builder for tests. Each registration call writes a line to
 * the fake shell's trace and keeps the hook it was given, build makes the App over the fake shell,
 * and run stands in for the event loop. Tests set hand_over_with, build_error, exit_code and
 * during_loop beforehand to steer what these calls return.
 */
#include "support/fake_app_builder.hpp"

namespace varlo::core::testing {

using namespace commands;

namespace {

// Joins with commas and no trailing one: {"a", "b"} gives "a,b", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items)
    out += (out.empty() ? "" : ",") + item;
  return out;
}

// Only logging, window state and autostart add settings to the trace line. Any log level other
// than Info reads as "other".
std::string settings_of(const Facility& facility) {
  if (auto* logging = std::get_if<LoggingFacility>(&facility))
    return logging->level == LogLevel::Info ? " level=Info" : " level=other";
  if (auto* window_state = std::get_if<WindowStateFacility>(&facility))
    return " excluded=" + joined(window_state->excluded_windows);
  if (auto* autostart = std::get_if<AutostartFacility>(&facility)) return " args=" + joined(autostart->arguments);
  return "";
}

}  // namespace

std::optional<int> FakeAppBuilder::add_facility(Facility facility) {
  fake_.trace.record("facility " + std::string(facility_name(facility)) + settings_of(facility));
  // Keeps the single-instance handler so a test can fire it later, and returns hand_over_with to
  // act out a second launch that ends here.
  if (auto* single = std::get_if<SingleInstanceFacility>(&facility)) {
    single_instance_ = *single;
    return hand_over_with;
  }
  return std::nullopt;
}

void FakeAppBuilder::set_command_handler(CommandHandler handler) {
  fake_.trace.record("command_handler (state " + joined(fake_.state.names()) + ")");
  commands_ = std::move(handler);
}

void FakeAppBuilder::set_setup_hook(SetupHook hook) {
  fake_.trace.record("setup_hook");
  setup_ = std::move(hook);
}

void FakeAppBuilder::set_window_event_hook(WindowEventHook hook) {
  fake_.trace.record("window_event_hook");
  window_events_ = std::move(hook);
}

std::expected<void, std::string> FakeAppBuilder::build(const AppContext& context,
                                                       boost::asio::any_io_executor runtime) {
  fake_.trace.record("build " + std::string(context.config.identity.identifier));
  if (build_error) return std::unexpected(*build_error);
  app_.emplace(App{fake_.shell(), fake_.state, std::move(runtime)});
  return {};
}

std::expected<int, std::string> FakeAppBuilder::run(RunEventHandler handler) {
  fake_.trace.record("run");
  // Needs a successful build, since app_ is dereferenced below. The windows exist before the setup
  // hook runs, so setup can find them. A setup error returns before the run-event handler hears
  // exit_requested and exit.
  fake_.windows.add(shell::MAIN_WINDOW, true, {960, 680});
  fake_.windows.add(shell::POPOVER_WINDOW, false, {420, 320});
  if (auto setup = setup_(*app_); !setup) return std::unexpected(setup.error());
  if (during_loop) during_loop(*app_);
  handler(*app_, RunEvent::exit_requested);
  handler(*app_, RunEvent::exit);
  fake_.trace.record("loop ended");
  return exit_code;
}

}  // namespace varlo::core::testing
