/*
 * Tests the command dispatcher: how it picks commands by name, reads arguments in declared order,
 * and reports missing managed state. Argument failures are answered as a JSON string that names
 * the argument and the command but never the offending value, and the command body does not run.
 * Arguments that read pass through to the body, which, with no daemon connected, answers not
 * connected. Both effects are checked through the fake shell's trace and the fake daemon's request
 * log.
 */
#include "core/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "command_fixture.hpp"
#include "core/commands/command_table.hpp"

namespace varlo::core::testing {
namespace {

using varlo_test::Reply;

// The body's answer when arguments read but no daemon is connected, an error object, unlike the
// plain-string argument failures.
constexpr const char* NOT_CONNECTED =
    R"({"code":"daemon_down","hint":"varlo daemon start","message":"varlo daemon is not reachable: not connected"})";

TEST_F(CommandTest, TakesOnlyTheExactNamesOfItsCommands) {
  // Near misses in case, spacing, suffix and line end, the empty name, the dispatcher's own name,
  // a daemon method name and a plugin-style name are all refused.
  for (const char* name : {"Site", "site ", " site", "sites2", "SITES", "", "site\n", "dispatch_command", "varlo_sites",
                           "plugin:window|show"}) {
    // A refused name is neither taken nor answered.
    auto answered = invoke(name, R"({"id":"a"})");
    EXPECT_FALSE(answered.taken) << name;
    EXPECT_FALSE(answered.answer) << name;
  }
  // invoke_later accepts every listed name; the answers are ignored because only acceptance is
  // under test.
  for (auto name : commands::COMMAND_NAMES)
    EXPECT_TRUE(invoke_later(std::string(name), "{}", [](CommandAnswer) {})) << name;
  // Nothing is connected, so no accepted command may have reached the daemon.
  EXPECT_TRUE(fake_daemon.requests().empty());
}

// The daemon is not connected in every case: an argument that does not read is answered before the connection is
// looked at, and one that reads reaches the body, which then answers "not connected".
TEST_F(CommandTest, ReadsArgumentsInOrderAndAnswersTheFirstThatFails) {
  struct Case {
    const char* command;
    const char* payload;
    CommandAnswer answer;
  };
  // Argument failures are JSON string literals, so the expected texts include their own quotes.
  auto fails = [](const char* text) { return CommandAnswer{false, text}; };
  // Rows show that extra members are ignored; "[]" reads as an object missing id while "{" is a
  // parse error; site_update reads id before update whatever the order in the payload; a path may
  // be absent or null for cloudflared_use but not for open_folder; logs_unfollow takes 0 through
  // 4294967295, the u32 range; a command without arguments, status, never reads its payload; and
  // values such as 5 or "CURSOR" never appear in the reason.
  const Case cases[] = {
      {"site", "{}", fails(R"("invalid args `id` for command `site`: command site missing required key id")")},
      {"site", R"({"id":5})",
       fails(R"("invalid args `id` for command `site`: invalid type: integer, expected a string")")},
      {"site", R"({"id":null})",
       fails(R"("invalid args `id` for command `site`: invalid type: null, expected a string")")},
      {"site", R"({"id":["a"]})",
       fails(R"("invalid args `id` for command `site`: invalid type: sequence, expected a string")")},
      {"site", R"({"id":"a","extra":[1,2]})", fails(NOT_CONNECTED)},
      {"site", "[]", fails(R"("invalid args `id` for command `site`: command site missing required key id")")},
      {"site", "{", fails(R"("invalid args `id` for command `site`: EOF while parsing an object at line 1 column 1")")},
      {"site_update", R"({"update":5})",
       fails(R"("invalid args `id` for command `site_update`: command site_update missing required key id")")},
      {"site_update", R"({"id":"a","update":5})",
       fails(
           R"("invalid args `update` for command `site_update`: invalid type: integer, expected struct UpdateSite")")},
      {"site_update", R"({"id":"a","update":{}})", fails(NOT_CONNECTED)},
      {"site_create", R"({"request":{"kind":"remote","target":"t"}})",
       fails(R"("invalid args `request` for command `site_create`: unknown variant, expected one of `local`, `quick`, )"
             R"(`domain`")")},
      {"site_create", R"({"request":{"kind":"local"}})",
       fails(R"("invalid args `request` for command `site_create`: missing field `target`")")},
      {"logs", R"({"query":{"level":"loud"}})",
       fails(R"("invalid args `query` for command `logs`: unknown variant, expected one of `debug`, `info`, `warn`, )"
             R"(`error`")")},
      {"logs", R"({"query":{"tail":-1}})",
       fails(R"("invalid args `query` for command `logs`: invalid value: integer, expected u32")")},
      {"settings_set", R"({"settings":{"use_system_cloudflared":true}})",
       fails(R"("invalid args `settings` for command `settings_set`: missing field `notify_on_down`")")},
      {"signup", R"({"request":["Ada","ada@example.com"]})",
       fails(R"("invalid args `request` for command `signup`: invalid length 2, expected struct SignupRequest with 3 )"
             R"(elements")")},
      {"skill_remove", R"({"target":"CURSOR"})",
       fails(R"("invalid args `target` for command `skill_remove`: unknown variant, expected one of `claude_code`, )"
             R"(`codex`, `cursor`, `moldry`")")},
      {"skill_remove", R"({"target":{"cursor":1}})",
       fails(R"("invalid args `target` for command `skill_remove`: invalid type: integer, expected unit")")},
      {"cloudflared_use", R"({"path":5})",
       fails(R"("invalid args `path` for command `cloudflared_use`: invalid type: integer, expected path string")")},
      {"cloudflared_use", R"({"path":{}})",
       fails(R"("invalid args `path` for command `cloudflared_use`: invalid type: map, expected path string")")},
      {"cloudflared_use", R"({"path":null})", fails(NOT_CONNECTED)},
      {"cloudflared_use", "{}", fails(NOT_CONNECTED)},
      {"open_folder", "{}",
       fails(R"("invalid args `path` for command `open_folder`: command open_folder missing required key path")")},
      {"open_folder", R"({"path":null})",
       fails(R"("invalid args `path` for command `open_folder`: invalid type: null, expected path string")")},
      {"logs_unfollow", R"({"follow":4294967296})",
       fails(R"("invalid args `follow` for command `logs_unfollow`: invalid value: integer, expected u32")")},
      {"logs_unfollow", R"({"follow":-1})",
       fails(R"("invalid args `follow` for command `logs_unfollow`: invalid value: integer, expected u32")")},
      {"logs_unfollow", R"({"follow":1.5})",
       fails(R"("invalid args `follow` for command `logs_unfollow`: invalid type: floating point, expected u32")")},
      {"logs_unfollow", R"({"follow":"3"})",
       fails(R"("invalid args `follow` for command `logs_unfollow`: invalid type: string, expected u32")")},
      {"logs_unfollow", R"({"follow":true})",
       fails(R"("invalid args `follow` for command `logs_unfollow`: invalid type: boolean, expected u32")")},
      {"logs_unfollow", R"({"follow":0})", {true, "null"}},
      {"logs_unfollow", R"({"follow":4294967295})", {true, "null"}},
      {"show_main_window", R"({"to":5})",
       fails(R"("invalid args `to` for command `show_main_window`: invalid type: integer, expected a string")")},
      {"update_notify", "{}",
       fails(R"("invalid args `version` for command `update_notify`: command update_notify missing required key )"
             R"(version")")},
      {"logs_follow", R"({"query":[]})", fails(NOT_CONNECTED)},
      {"logs_follow", R"({"query":"all"})",
       fails(R"("invalid args `query` for command `logs_follow`: invalid type: string, expected struct LogQuery")")},
      {"status", "not json at all", fails(NOT_CONNECTED)},
  };
  for (const auto& c : cases) {
    // Every command here is a known name, so each must be taken and answered.
    auto answered = invoke(c.command, c.payload);
    EXPECT_TRUE(answered.taken) << c.command;
    EXPECT_EQ(answered.answer, c.answer) << c.command << " " << c.payload;
  }
  // None of the failing bodies ran: the shell was not touched and nothing reached the daemon.
  EXPECT_EQ(fake.trace.entries(), std::vector<std::string>{});
  EXPECT_TRUE(fake_daemon.requests().empty());
}

TEST_F(CommandTest, AnswersAStateThatIsNotManagedWithTheKeyAndTheCommand) {
  // A state manager holding nothing, so any command needing managed state must fail to read it.
  shell::StateManager empty;
  commands::App bare{fake.shell(), empty, runtime.executor()};
  std::optional<CommandAnswer> at_once;
  // daemon_connection answers inside dispatch, so at_once is already set when dispatch returns.
  commands::Invocation invocation{"daemon_connection", "{}", "main", [&](CommandAnswer a) { at_once = a; }};
  // The call is still taken: a missing state is answered as an error, not refused.
  EXPECT_TRUE(commands::dispatch_command(bare, invocation));
  EXPECT_EQ(at_once,
            (CommandAnswer{false, R"("state not managed for field `daemon` on command `daemon_connection`")"}));

  std::promise<CommandAnswer> in_task;
  // update_check answers from a task, so the promise waits for it; the error names the field and
  // command.
  commands::Invocation task{"update_check", "{}", "main", [&](CommandAnswer a) { in_task.set_value(a); }};
  EXPECT_TRUE(commands::dispatch_command(bare, task));
  EXPECT_EQ(in_task.get_future().get(),
            (CommandAnswer{false, R"("state not managed for field `pending` on command `update_check`")"}));
}

}  // namespace
}  // namespace varlo::core::testing
