/*
 * Tests PageCalls, which passes each call a page makes through the permission gate and then on to
 * either the app's command handler or the facility commands. The fixture's handler stands in for
 * the app's dispatcher and records each call in the fake trace, so a test sees both where a call
 * went and the answer it got. Answers are collected under a mutex, because an answer may come from
 * another thread after invoke returned.
 */
#include "core/bridge/page_calls.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <mutex>
#include <thread>

#include "core/commands/app.hpp"
#include "support/fake_platform_facilities.hpp"

namespace varlo::core::bridge {
namespace {

using commands::CommandAnswer;

// The main window's page and the popover's page, both on the app's own origin.
constexpr std::string_view MAIN_PAGE = "varlo://localhost/";
constexpr std::string_view POPOVER_PAGE = "varlo://localhost/menubar";

CommandAnswer fails(std::string_view quoted_json) {
  return {false, std::string(quoted_json)};
}

// The answers a test's calls got, from whichever thread gave them.
class Answers {
 public:
  // Every sink appends to the same list. The lock is needed because a worker thread may answer
  // while the test reads.
  Answer sink() {
    return [this](CommandAnswer answer) {
      std::lock_guard lock(mutex_);
      got_.push_back(std::move(answer));
    };
  }
  std::vector<CommandAnswer> got() const {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CommandAnswer> got_;
};

class PageCallsTest : public ::testing::Test {
 protected:
  // The stand-in for the app's dispatcher: knows "site_start" (answers at once) and "sites" (answers from a thread
  // of its own, as a task does); records what it was given.
  bool dispatch(const commands::App&, commands::Invocation& invocation) {
    fake.trace.record("handler " + invocation.command + " from " + invocation.window + " " + invocation.payload_json);
    if (invocation.command == "site_start") {
      invocation.answer({true, R"({"id":"a"})"});
      return true;
    }
    if (invocation.command == "sites") {
      // The answer is moved into the thread, which gives it after dispatch has returned. TearDown
      // joins the thread if a test did not.
      worker = std::thread([answer = std::move(invocation.answer)] { answer({true, "[]"}); });
      return true;
    }
    // Returning false tells PageCalls the command is unknown, and PageCalls answers it as not
    // found.
    return false;
  }

  void invoke(std::string_view window, std::string_view page, std::string_view command, std::string_view args = "{}") {
    calls.invoke({std::string(window), std::string(page), std::string(command), std::string(args), answers.sink()});
  }

  void TearDown() override {
    if (worker.joinable()) worker.join();
  }

  testing::FakeShell fake;
  testing::FakePlatformFacilities platform{fake.trace};
  shell::StateManager state;
  boost::asio::io_context runtime;
  commands::App app{fake.shell(), state, runtime.get_executor()};
  // Wraps dispatch in the handler type that PageCalls takes.
  commands::CommandHandler handler = [this](const commands::App& app, commands::Invocation& invocation) {
    return dispatch(app, invocation);
  };
  // No autostart entry and no native event names.
  FacilityCommands facilities{config::permission_table(), fake.windows, fake.opener, nullptr, platform,
                              runtime.get_executor(), {}};
  // Declared last, because it refers to app, handler and facilities.
  PageCalls calls{config::permission_table(), app, handler, facilities};
  Answers answers;
  std::thread worker;
};

// A failure text is JSON-quoted with its inner quotes escaped. A success text passes through as
// given.
TEST(PageCallAnswers, FailureTextsTravelAsJsonStrings) {
  EXPECT_EQ(failure_text("Command a\"b not found"), fails(R"("Command a\"b not found")"));
  EXPECT_EQ(success_json("[1]"), (CommandAnswer{true, "[1]"}));
}

// Every case must give exactly one answer, and the trace shows whether the handler saw the call.
// Names that differ in case or have a trailing space still reach the handler, which declines them.
// Facility names never reach it. The gate refuses commands not granted to that window, and a page
// of another origin, even one whose host begins with localhost, may call nothing.
TEST_F(PageCallsTest, EachCallIsRoutedByTheGateToOneAnswer) {
  struct Case {
    std::string_view window;
    std::string_view page;
    std::string_view command;
    CommandAnswer answer;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      // Own commands reach the handler from either window, with the window and the arguments unchanged.
      {"main", MAIN_PAGE, "site_start", {true, R"({"id":"a"})"}, {R"(handler site_start from main {"id":"a"})"}},
      {"menubar",
       POPOVER_PAGE,
       "site_start",
       {true, R"({"id":"a"})"},
       {R"(handler site_start from menubar {"id":"a"})"}},
      // A name the handler does not take is answered by the shell, exactly as invoked.
      {"main",
       MAIN_PAGE,
       "Site_start",
       fails(R"("Command Site_start not found")"),
       {R"(handler Site_start from main {"id":"a"})"}},
      {"main",
       MAIN_PAGE,
       "site_start ",
       fails(R"("Command site_start  not found")"),
       {R"(handler site_start  from main {"id":"a"})"}},
      // Facility commands go to the facilities, never to the handler.
      {"menubar",
       POPOVER_PAGE,
       "plugin:clipboard-manager|write_text",
       fails(
           R"("invalid args `text` for command `plugin:clipboard-manager|write_text`: command plugin:clipboard-manager|write_text missing required key text")"),
       {}},
      {"main", MAIN_PAGE, "plugin:path|join", fails(R"("Command plugin:path|join not found")"), {}},
      // Refusals come from the gate, before anything runs.
      {"main",
       MAIN_PAGE,
       "plugin:window|set_size",
       fails(R"("Command plugin:window|set_size not allowed by ACL")"),
       {}},
      {"menubar",
       POPOVER_PAGE,
       "plugin:autostart|enable",
       fails(R"("Command plugin:autostart|enable not allowed by ACL")"),
       {}},
      {"main",
       MAIN_PAGE,
       "plugin:notification|notify",
       fails(R"("Command plugin:notification|notify not allowed by ACL")"),
       {}},
      // A page of another origin in an app window may call nothing at all.
      {"main", "https://example.com/", "site_start", fails(R"("Command site_start not allowed by ACL")"), {}},
      {"main",
       "varlo://localhost.example.com/",
       "plugin:log|log",
       fails(R"("Command plugin:log|log not allowed by ACL")"),
       {}},
  };
  for (const Case& c : cases) {
    fake.trace.clear();
    // A fresh collector for each case, so each case checks its own single answer.
    Answers one;
    calls.invoke({std::string(c.window), std::string(c.page), std::string(c.command), R"({"id":"a"})", one.sink()});
    EXPECT_EQ(one.got(), std::vector{c.answer}) << c.command << " from " << c.window;
    EXPECT_EQ(fake.trace.entries(), c.trace) << c.command << " from " << c.window;
  }
}

// sites answers from the worker thread. Joining the thread before reading ensures the answer is
// already in.
TEST_F(PageCallsTest, AnAnswerMayComeLaterFromAnotherThread) {
  invoke("main", MAIN_PAGE, "sites");
  worker.join();
  EXPECT_EQ(answers.got(), std::vector<CommandAnswer>({{true, "[]"}}));
}

// An empty handler is never called, so every own command is answered as not found.
TEST_F(PageCallsTest, WithoutAHandlerEveryOwnCommandIsNotFound) {
  commands::CommandHandler none;
  PageCalls bare{config::permission_table(), app, none, facilities};
  bare.invoke({"main", std::string(MAIN_PAGE), "daemon_connection", "{}", answers.sink()});
  EXPECT_EQ(answers.got(), std::vector{fails(R"("Command daemon_connection not found")")});
}

// PageCalls passes the calling window on, so set_size from menubar and dragging from main each act
// on their own window.
TEST_F(PageCallsTest, FacilityCommandsSeeTheCallingWindow) {
  invoke("menubar", POPOVER_PAGE, "plugin:window|set_size", R"({"value":{"Logical":{"width":420,"height":312.5}}})");
  invoke("main", MAIN_PAGE, "plugin:window|start_dragging");
  EXPECT_EQ(fake.trace.entries(),
            (std::vector<std::string>{"window.set_size menubar logical 420x312.5", "window.start_dragging main"}));
  EXPECT_EQ(answers.got(), std::vector<CommandAnswer>({{true, "null"}, {true, "null"}}));
}

}  // namespace
}  // namespace varlo::core::bridge
