/*
 * Checks the typed events that carry payloads to the app's windows. mount_page_events leaves a
 * TypedEventRegistry in the fake shell's state. emit looks up the payload type's event name there,
 * writes the payload as JSON and sends it to every window, or to the main window only for
 * Navigate. The tests cover the names, mounting twice, payloads with no JSON form, the plug-in
 * prefix of wire names, and the program stopping when a payload's event was never mounted.
 */
#include "core/shell/typed_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands/log_following.hpp"
#include "core/daemon/daemon.hpp"
#include "core/registry/app_interface.hpp"
#include "core/shell/page_events.hpp"
#include "core/update_records.hpp"
#include "support/fake_shell.hpp"

namespace varlo::core::shell {
namespace {

using testing::FakeShell;
using Lines = std::vector<std::string>;

// A fixed log line whose fields reappear verbatim in the followed-log JSON expected below.
varlo_rpc::LogLine line() {
  return {varlo_rpc::json::UtcTimestamp::from_civil(2026, 3, 4, 5, 6, 7), varlo_rpc::LogLevel::Warn, "myapp",
          "origin slow"};
}

// Mounted events as the setup hook leaves them.
struct TypedEventsTest : ::testing::Test {
  FakeShell fake;
  // Every test in this fixture starts with the events mounted, since emit needs the registry.
  TypedEventsTest() { fake.mount_page_events(); }
};

// Each payload goes out under its own event: "navigate" to the main window only, the rest to every window.
TEST_F(TypedEventsTest, EachPayloadGoesOutUnderItsOwnNameToItsWindows) {
  const shell::Shell shell = fake.shell();
  emit(shell, daemon::DaemonConnection{daemon::ConnectionState::Down, "refused"});
  emit(shell, daemon::DaemonEvent{{varlo_rpc::Event{varlo_rpc::Event::KeysChanged{}}}});
  emit(shell, daemon::DaemonEvent{{varlo_rpc::Event{varlo_rpc::Event::Online{true}}}});
  emit(shell, commands::FollowedLog{7, line()});
  emit(shell, shell::Navigate{"/sites/myapp"});
  // With no total, the key is left out of the JSON, as the first update-progress line below shows.
  emit(shell, updater::UpdateProgress{{varlo_rpc::DownloadProgress{1024, std::nullopt}}});
  emit(shell, updater::UpdateProgress{{varlo_rpc::DownloadProgress{1024, 4096}}});
  emit(shell, updater::UpdateRequested{"1.4.0"});
  EXPECT_EQ(
      fake.trace.entries(),
      (Lines{
          R"(windows.emit_to_all daemon-connection {"state":"down","error":"refused"})",
          R"(windows.emit_to_all daemon-event {"type":"keys_changed"})",
          R"(windows.emit_to_all daemon-event {"type":"online","data":{"online":true}})",
          R"(windows.emit_to_all followed-log {"follow":7,"line":{"at":"2026-03-04T05:06:07Z","level":"warn","source":"myapp","message":"origin slow"}})",
          R"(windows.emit_to main navigate {"to":"/sites/myapp"})",
          R"(windows.emit_to_all update-progress {"downloaded":1024})",
          R"(windows.emit_to_all update-progress {"downloaded":1024,"total":4096})",
          R"(windows.emit_to_all update-requested {"version":"1.4.0"})",
      }));
}

TEST_F(TypedEventsTest, NamesComeFromTheMountedRegistry) {
  EXPECT_EQ(event_name<daemon::DaemonConnection>(fake.state), "daemon-connection");
  EXPECT_EQ(event_name<daemon::DaemonEvent>(fake.state), "daemon-event");
  EXPECT_EQ(event_name<commands::FollowedLog>(fake.state), "followed-log");
  EXPECT_EQ(event_name<shell::Navigate>(fake.state), "navigate");
  EXPECT_EQ(event_name<updater::UpdateProgress>(fake.state), "update-progress");
  EXPECT_EQ(event_name<updater::UpdateRequested>(fake.state), "update-requested");
}

TEST_F(TypedEventsTest, MountingAgainKeepsTheOneRegistry) {
  auto first = fake.state.get<TypedEventRegistry>();
  fake.mount_page_events();
  EXPECT_EQ(fake.state.get<TypedEventRegistry>(), first);
  // The second mount reuses the same registry pointer and adds no second name to the state.
  EXPECT_EQ(fake.state.names(), Lines{"TypedEventRegistry"});
  EXPECT_EQ(event_name<shell::Navigate>(fake.state), "navigate");
}

TEST_F(TypedEventsTest, APayloadThatCannotBeWrittenIsNotSent) {
  // A path that is not UTF-8 has no JSON form; the emitter carries on as if it had been sent.
  emit(fake.shell(), commands::FollowedLog{1, {{}, varlo_rpc::LogLevel::Info, "a", "b"}});
  varlo_rpc::LocalCa unwritable;
  unwritable.cert_path = "/tmp/\xff";
  emit(fake.shell(), daemon::DaemonEvent{{varlo_rpc::Event{unwritable}}});
  // Only the second emit has no JSON form, so exactly one trace line, the followed-log one, is
  // expected.
  ASSERT_EQ(fake.trace.entries().size(), 1u);
  EXPECT_TRUE(fake.trace.entries()[0].starts_with("windows.emit_to_all followed-log "));
}

TEST(EventWireName, APlugInNamePrefixesTheDeclaredName) {
  EXPECT_EQ(event_wire_name(std::nullopt, "navigate"), "navigate");
  // Without a plug-in name the declared name goes out unchanged; with one it becomes
  // plugin:<plug-in>:<name>.
  EXPECT_EQ(event_wire_name("varlo", "navigate"), "plugin:varlo:navigate");
}

TEST(TypedEventsDeathTest, EmittingBeforeMountingStopsTheProgram) {
  FakeShell fake;
  // EXPECT_DEATH runs the emit in a child process and matches that process's error output against
  // the given message.
  EXPECT_DEATH(emit(fake.shell(), updater::UpdateRequested{"1.4.0"}), "mount the events first");
}

TEST(TypedEventsDeathTest, APayloadThatWasNeverMountedStopsTheProgram) {
  FakeShell fake;
  // Everything but "navigate".
  std::vector<registry::EventDeclaration> declarations = registry::app_event_declarations();
  // Dropping only navigate lets the test show that the remaining events still go out while the
  // missing one stops the program.
  std::erase_if(declarations, [](const registry::EventDeclaration& d) { return d.name == "navigate"; });
  registry::InterfaceBuilder interface;
  // .value() assumes collect_events still accepts the reduced declaration list.
  interface.events(registry::collect_events(declarations).value());
  registry::mount_typed_events(interface, fake.state);

  emit(fake.shell(), updater::UpdateRequested{"1.4.0"});
  EXPECT_EQ(fake.trace.entries(), Lines{R"(windows.emit_to_all update-requested {"version":"1.4.0"})"});
  EXPECT_DEATH(emit(fake.shell(), shell::Navigate{"/"}), "Event navigate not found in registry!");
}

}  // namespace
}  // namespace varlo::core::shell
