/*
 * Checks the start-up sequence that run drives through StartupSteps. Startup wires each step to
 * record itself on a FakeShell's trace before doing the real or fake work, so a test can compare
 * the whole order. That order is preparation (registry, context, legacy data move, builder), then
 * registration of facilities and hooks, build and run, then the supervisor and the pending-update
 * install. Failures are injected through build_context, build_interface and arrange, and each
 * failure's exit code, trace and error text are checked.
 */
#include "core/startup/run.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/shell/page_events.hpp"
#include "support/fake_app_builder.hpp"
#include "support/polling.hpp"

namespace varlo::core::startup {
namespace {

using commands::CommandAnswer;
using commands::Invocation;
using commands::unknown_command;
using testing::FakeAppBuilder;
using testing::FakeShell;
using Lines = std::vector<std::string>;

// Every step of start-up recorded on the fake shell's trace.
struct Startup {
  FakeShell fake;
  FakeAppBuilder* builder = nullptr;  // owned by `run` while it runs
  // Called on the builder as soon as it is made, before run registers anything on it.
  std::function<void(FakeAppBuilder&)> arrange = [](FakeAppBuilder&) {};
  std::function<AppContext()> build_context = [] { return build_app_context({}); };
  std::function<std::expected<registry::InterfaceBuilder, std::string>()> build_interface = startup::build_interface;
  std::ostringstream errors;

  int run_with(Lines arguments) {
    StartupSteps steps;
    steps.build_interface = [this] {
      fake.trace.record("registry");
      return build_interface();
    };
    steps.build_context = [this] {
      // Linux thread names hold at most 16 bytes including the terminator, so this buffer fits any
      // name.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      pthread_attr_t attributes;
      std::size_t stack = 0;
      pthread_getattr_np(pthread_self(), &attributes);
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
      // Recording the thread's name and stack size lets the tests check that the context is built
      // on the gen-context thread with the expected stack, not on the caller's thread.
      fake.trace.record("context on " + std::string(name) + " stack=" + std::to_string(stack));
      return build_context();
    };
    steps.migrate_legacy_data = [this](std::string_view id) { fake.trace.record("legacy move " + std::string(id)); };
    steps.create_builder = [this](const AppContext&) {
      fake.trace.record("builder");
      auto made = std::make_unique<FakeAppBuilder>(fake);
      // Kept as a raw pointer because run owns the builder through the returned unique_ptr.
      builder = made.get();
      arrange(*made);
      return made;
    };
    steps.new_daemon = [this] {
      fake.trace.record("Daemon::new");
      return std::make_shared<daemon::Daemon>();
    };
    steps.mount_events = [this](const registry::InterfaceBuilder& interface, StateManager& state) {
      fake.trace.record("events mounted " + std::to_string(interface.event_descriptions().size()));
      // The real mounting runs after recording, so during_loop callbacks can look event names up.
      registry::mount_typed_events(interface, state);
    };
    steps.spawn_supervisor = [this](const App&) { fake.trace.record("supervisor spawned"); };
    steps.install_pending_update = [this](const App&) { fake.trace.record("install_pending_update"); };
    // run writes its error messages here, so the tests can match them exactly.
    steps.errors = &errors;
    return run(std::move(arguments), std::move(steps));
  }
};

// The steps every start-up takes before registering anything, in this order.
const Lines PREPARATION = {
    "registry",
    "context on gen-context stack=8388608",
    "legacy move io.varlohq.varlo",
    "builder",
};

// What run registers and does from the first facility through tray creation; the six mounted
// events come from the real build_interface.
const Lines REGISTRATION = {
    "facility single_instance",
    "facility updater",
    "facility logging level=Info",
    "facility window_state excluded=menubar",
    "facility autostart args=--hidden",
    "facility clipboard",
    "facility dialogs",
    "facility file_access",
    "facility notifications",
    "facility opener",
    "facility positioner",
    "Daemon::new",
    "command_handler (state Daemon,PendingUpdate,Updater)",
    "setup_hook",
    "window_event_hook",
    "build io.varlohq.varlo",
    "run",
    "events mounted 6",
    "tray.create varlo",
};

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(Run, PreparesRegistersBuildsAndRunsInOrder) {
  Startup startup;
  EXPECT_EQ(startup.run_with({"/opt/varlo/varlo-desktop"}), 0);
  EXPECT_EQ(startup.fake.trace.entries(),
            concat({PREPARATION, REGISTRATION, {"supervisor spawned", "install_pending_update", "loop ended"}}));
  EXPECT_EQ(startup.errors.str(), "");
}

TEST(Run, TheHiddenArgumentHidesMainAfterTheTrayAndBeforeTheSupervisor) {
  struct Case {
    Lines arguments;
    bool hides;
  };
  const Case cases[] = {
      {{"/opt/varlo/varlo-desktop", "--hidden"}, true},
      {{"/opt/varlo/varlo-desktop", "--other", "--hidden"}, true},
      {{"/opt/varlo/varlo-desktop", "--HIDDEN"}, false},
      {{"/opt/varlo/varlo-desktop", "--hidden "}, false},
      {{"/opt/varlo/varlo-desktop"}, false},
  };
  for (const auto& c : cases) {
    Startup startup;
    EXPECT_EQ(startup.run_with(c.arguments), 0);
    // Only an exact --hidden argument, in any position, hides main, and the hide falls between the
    // tray's creation and the supervisor.
    Lines setup = c.hides ? Lines{"windows.hide main", "supervisor spawned"} : Lines{"supervisor spawned"};
    EXPECT_EQ(startup.fake.trace.entries(),
              concat({PREPARATION, REGISTRATION, setup, {"install_pending_update", "loop ended"}}))
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(Run, AFailingTraySetUpEndsStartUpWithoutTheSupervisor) {
  Startup startup;
  startup.arrange = [&](FakeAppBuilder&) { startup.fake.tray.fail_create_with("the tray icon could not be created"); };

  EXPECT_EQ(startup.run_with({"varlo-desktop", "--hidden"}), FATAL_EXIT_CODE);

  // The trace stops at tray.create: neither the hide, the supervisor nor the pending update
  // follows a failed tray.
  EXPECT_EQ(startup.fake.trace.entries(), concat({PREPARATION, REGISTRATION}));
  EXPECT_EQ(startup.errors.str(), "Failed to setup app: the tray icon could not be created\n");
}

TEST(Run, AContextThatFailsEndsWith101BeforeAnythingElse) {
  Startup startup;
  startup.build_context = []() -> AppContext { throw std::runtime_error("the configuration is damaged"); };

  // A failing context returns 101 rather than FATAL_EXIT_CODE, and the builder is never made.
  EXPECT_EQ(startup.run_with({"varlo-desktop"}), 101);

  EXPECT_EQ(startup.fake.trace.entries(), (Lines{"registry", "context on gen-context stack=8388608"}));
  EXPECT_EQ(startup.errors.str(), "the generated context failed during creation: the configuration is damaged\n");
}

TEST(Run, ARepeatedNameInTheInterfaceEndsStartUpBeforeAnythingElse) {
  Startup startup;
  startup.build_interface = [] {
    return std::expected<registry::InterfaceBuilder, std::string>(
        std::unexpect, "Command 'status' is registered multiple times. Remove the duplicate registration.");
  };

  EXPECT_EQ(startup.run_with({"varlo-desktop"}), FATAL_EXIT_CODE);

  // A rejected interface stops start-up straight after the registry step, before the context is
  // built.
  EXPECT_EQ(startup.fake.trace.entries(), Lines{"registry"});
  EXPECT_EQ(startup.errors.str(),
            "Command 'status' is registered multiple times. Remove the duplicate registration.\n");
}

TEST(Run, TheSetupHookMountsTheSixEventsFirst) {
  Startup startup;
  startup.arrange = [&](FakeAppBuilder& builder) {
    builder.during_loop = [&](const App& app) {
      EXPECT_EQ(shell::event_name<shell::Navigate>(app.state), "navigate");
      EXPECT_EQ(shell::event_name<daemon::DaemonConnection>(app.shell.state), "daemon-connection");
    };
  };
  EXPECT_EQ(startup.run_with({"varlo-desktop"}), 0);
}

TEST(Run, ASecondLaunchEndsAtTheSingleInstanceFacility) {
  Startup startup;
  // With hand_over_with set, start-up ends at the single-instance facility and run returns that
  // value.
  startup.arrange = [](FakeAppBuilder& builder) { builder.hand_over_with = 0; };

  EXPECT_EQ(startup.run_with({"varlo-desktop", "--hidden"}), 0);

  EXPECT_EQ(startup.fake.trace.entries(), concat({PREPARATION, {"facility single_instance"}}));
}

TEST(Run, ABuildFailureIsFatal) {
  Startup startup;
  startup.arrange = [](FakeAppBuilder& builder) { builder.build_error = "no display"; };

  EXPECT_EQ(startup.run_with({"varlo-desktop"}), FATAL_EXIT_CODE);

  Lines expected = concat({PREPARATION, REGISTRATION});
  // The last three entries, run, events mounted 6 and tray.create varlo, never happen when the
  // build fails.
  expected.resize(expected.size() - 3);  // ends at the build
  EXPECT_EQ(startup.fake.trace.entries(), expected);
  EXPECT_EQ(startup.errors.str(), "error while building the Varlo desktop app: no display\n");
}

TEST(Run, TheEventLoopsExitCodeIsTheProcesss) {
  Startup startup;
  startup.arrange = [](FakeAppBuilder& builder) { builder.exit_code = 3; };
  // The loop's exit code becomes run's return value unchanged.
  EXPECT_EQ(startup.run_with({"varlo-desktop"}), 3);
}

// Polls the trace until it holds `line`.
bool eventually_recorded(const FakeShell& fake, const std::string& line) {
  // Polls because the tray's quit runs as a task, so app.exit 0 may be recorded only after choose
  // returns.
  return testing::eventually([&] {
    auto entries = fake.trace.entries();
    return std::ranges::find(entries, line) != entries.end();
  });
}

TEST(Run, InstalledHooksReachTheShellsHandlers) {
  Startup startup;
  std::optional<CommandAnswer> answer;
  bool taken = false;
  // Starts true, so the expectation below proves the handler really returned false.
  bool unknown_taken = true;
  bool unknown_answered = false;
  startup.arrange = [&](FakeAppBuilder& builder) {
    builder.during_loop = [&](const App& app) {
      startup.fake.trace.clear();
      // Closing "main" only hides it.
      EXPECT_EQ(builder.window_event_hook()(app, "main", shell::WindowEvent::close_requested),
                shell::CloseDecision::prevent);
      // A second launch brings "main" forward.
      builder.single_instance().on_second_instance(app, Lines{"varlo-desktop", "--hidden"}, "/");
      // The dispatcher answers its commands and leaves other names to the shell.
      Invocation invocation{"daemon_connection", "{}", "main", [&](CommandAnswer a) { answer = a; }};
      taken = builder.command_handler()(app, invocation);
      Invocation unknown{"Site_start", "{\"id\":\"a\"}", "main", [&](CommandAnswer) { unknown_answered = true; }};
      // A name outside the dispatcher's commands returns false and never calls the answer
      // callback.
      unknown_taken = builder.command_handler()(app, unknown);
      // The tray's quit asks the shell to exit with 0 once the (absent) daemon was asked.
      startup.fake.tray.choose("quit");
      EXPECT_TRUE(eventually_recorded(startup.fake, "app.exit 0"));
    };
  };

  EXPECT_EQ(startup.run_with({"varlo-desktop"}), 0);

  EXPECT_TRUE(taken);
  EXPECT_EQ(answer, (CommandAnswer{true, R"({"state":"connecting","error":null})"}));
  EXPECT_FALSE(unknown_taken);
  EXPECT_FALSE(unknown_answered);
  // unknown_command builds a failed answer whose text quotes the command name as a JSON string.
  EXPECT_EQ(unknown_command("Site_start"), (CommandAnswer{false, "\"Command Site_start not found\""}));
  auto entries = startup.fake.trace.entries();
  // Only the first five entries are compared: the hide from closing main, the second launch's
  // three bring-forward steps, then the quit's exit.
  entries.resize(5);
  EXPECT_EQ(entries, (Lines{"windows.hide main", "windows.unminimize main", "windows.show main", "windows.focus main",
                            "app.exit 0"}));
}

}  // namespace
}  // namespace varlo::core::startup
