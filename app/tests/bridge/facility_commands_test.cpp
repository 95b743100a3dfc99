/*
 * Tests the facility commands a page may call through the bridge: logging, the clipboard, the
 * opener, events, starting at login, dialogs, file writing and window actions. Each test invokes
 * commands through a fixture whose fake shell and fake platform record every effect as a line in
 * one trace. A test therefore checks both the answer a call got and what the call did. File writes
 * are posted to a local io_context that the fixture runs after each call, so most answers arrive
 * before the call returns. Dialog answers arrive later and are collected on their own. Several
 * tests check that refusals and argument errors leave the trace empty.
 */
#include "core/bridge/facility_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <boost/asio/io_context.hpp>

#include "core/bridge/page_calls.hpp"
#include "core/context/permission_gate.hpp"
#include "core/desktop/autostart.hpp"
#include "core/log.hpp"
#include "core/registry/app_interface.hpp"
#include "support/fake_platform_facilities.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace varlo::core::bridge {
namespace {

namespace fs = std::filesystem;
using commands::CommandAnswer;
using Lines = std::vector<std::string>;

// The answer of a command that succeeds with no value: the success flag is true and the text is
// the JSON literal null.
const CommandAnswer NULL_ANSWER{true, "null"};

// Builds the failing answer a test expects. The text must already be a quoted JSON string, because
// the commands answer their error texts in that form.
CommandAnswer fails(std::string_view quoted_json) {
  return {false, std::string(quoted_json)};
}

// Each test gets fresh fakes, a fresh files runtime and a FacilityCommands built with no autostart
// entry and with the native event names, so commands that need an entry report it as unavailable.
class FacilityCommandsTest : public ::testing::Test {
 protected:
  // Invokes a command from `window`; the answer, or none while it is still to come. An answer that comes after the
  // call returned (a dialog's) lands in `later`.
  std::optional<CommandAnswer> call(std::string_view command, std::string_view args, std::string_view window = "main") {
    // The slot is shared with the answer callback, so an answer given after this call returned,
    // such as a dialog's, still finds it alive and can tell that it came late.
    struct Slot {
      bool returned = false;
      std::optional<CommandAnswer> answer;
    };
    auto slot = std::make_shared<Slot>();
    commands.invoke({std::string(window), std::string(command), std::string(args), [this, slot](CommandAnswer given) {
                       // The flag splits the answers. Before it is set, an answer is this call's
                       // own result; after it is set, the answer goes to later, in the order
                       // answers arrive.
                       if (slot->returned)
                         later.push_back(std::move(given));
                       else
                         slot->answer = std::move(given);
                     }});
    // Files are written on the runtime; running it here answers such a call before it returns, unless a test holds
    // the runtime back to see that the write is not made on the calling thread.
    if (run_files) {
      // restart is needed because run leaves the context stopped once it runs out of work, and a
      // stopped context would not run the handlers posted by the next call.
      files.restart();
      files.run();
    }
    // The flag is set only after the runtime ran, so a write that is answered from the runtime
    // during this call still counts as the call's own answer.
    slot->returned = true;
    return slot->answer;
  }
  // Invokes a command that answers when its dialog closes.
  void call_later(std::string_view command, std::string_view args) {
    // A nullopt result shows the command did not answer at once. The streamed command name tells
    // which call failed.
    EXPECT_EQ(call(command, args), std::nullopt) << command;
  }

  // fake records shell effects in fake.trace, and platform writes to that same trace, so one list
  // shows window, clipboard, opener and dialog effects in order.
  testing::FakeShell fake;
  testing::FakePlatformFacilities platform{fake.trace};
  // Null, so the fixture's commands have no entry for starting at login;
  // WithoutStartingAtLoginTheSwitchStaysOff relies on this.
  const desktop::Autostart* autostart = nullptr;
  // The runtime for file writes. It runs only when call runs it or when a test runs it by hand.
  boost::asio::io_context files;
  // A test clears this to see a write that is left pending on the runtime.
  bool run_files = true;
  // Declared after every member it takes, since members are built in declaration order.
  FacilityCommands commands{
      config::permission_table(),    fake.windows, fake.opener, autostart, platform, files.get_executor(),
      registry::native_event_names()};
  // Answers that arrived after their call returned, oldest first.
  std::vector<CommandAnswer> later;
};

// The names must be sorted and free of duplicates. Each name must also pass the gate for an app
// page in main or in menubar, so every implemented command can be reached by some page.
TEST(FacilityCommandTable, EveryImplementedCommandIsGrantedToAWindow) {
  auto names = FacilityCommands::implemented();
  EXPECT_TRUE(std::ranges::is_sorted(names));
  EXPECT_EQ(std::ranges::adjacent_find(names), names.end());
  for (std::string_view name : names) {
    bool granted = std::ranges::any_of(std::array{"main", "menubar"}, [&](std::string_view window) {
      return admit_page_call(config::permission_table(), {window, "varlo://localhost/", name}).has_value();
    });
    EXPECT_TRUE(granted) << name << " is implemented but no window may call it";
  }
}

// The facilities do not take these names. Each one is answered as not found, with the name echoed,
// and none of them causes an effect.
TEST_F(FacilityCommandsTest, CommandsTheShellDoesNotImplementAreNotFound) {
  for (std::string_view name : {"plugin:path|join", "plugin:app|version", "plugin:fs|open", "plugin:fs|write",
                                "plugin:event|listen", "plugin:log|Log", "plugin:opener|reveal_item_in_dir"}) {
    EXPECT_EQ(call(name, "{}"), fails("\"Command " + std::string(name) + " not found\"")) << name;
  }
  EXPECT_TRUE(fake.trace.entries().empty());
}

// The cases cover arguments that are not a map, wrong types, null for a required key, and nested
// option members. The error names the kind of value and the dotted path of the key, but never the
// value itself.
TEST_F(FacilityCommandsTest, ArgumentsMustBeAMapAndErrorsNameKindsNotValues) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string expected;
  };
  const Case cases[] = {
      {"plugin:clipboard-manager|write_text", "[1]",
       R"("invalid args for command `plugin:clipboard-manager|write_text`: expected a map of arguments")"},
      {"plugin:clipboard-manager|write_text", "{",
       R"("invalid args for command `plugin:clipboard-manager|write_text`: expected a map of arguments")"},
      {"plugin:clipboard-manager|write_text", R"({"text":12345})",
       R"("invalid args `text` for command `plugin:clipboard-manager|write_text`: invalid type: integer, expected a string")"},
      {"plugin:clipboard-manager|write_text", R"({"text":null})",
       R"("invalid args `text` for command `plugin:clipboard-manager|write_text`: command plugin:clipboard-manager|write_text missing required key text")"},
      {"plugin:opener|open_url", R"({"url":["sk-secret"]})",
       R"("invalid args `url` for command `plugin:opener|open_url`: invalid type: sequence, expected a string")"},
      {"plugin:dialog|save", R"({"options":{"title":true}})",
       R"("invalid args `options.title` for command `plugin:dialog|save`: invalid type: boolean, expected a string")"},
      {"plugin:dialog|open", R"({"options":{"filters":[{"name":"PNG","extensions":[1]}]}})",
       R"("invalid args `options.filters` for command `plugin:dialog|open`: invalid type: integer, expected a string")"},
      {"plugin:dialog|open", R"({"options":{"multiple":"yes"}})",
       R"("invalid args `options.multiple` for command `plugin:dialog|open`: invalid type: string, expected a boolean")"},
  };
  // No case opened a dialog or touched the shell, because argument checks come before any effect.
  for (const Case& c : cases)
    EXPECT_EQ(call(c.command, c.args), fails(c.expected)) << c.args;
  EXPECT_EQ(platform.open_dialogs(), 0u);
  EXPECT_TRUE(fake.trace.entries().empty());
}

// Levels 1 to 5 map to trace, debug, info, warning and error. A location is appended in
// parentheses after the word at. A null location and extra key values leave the line bare.
TEST_F(FacilityCommandsTest, LogWritesAtThePagesLevelWithItsLocation) {
  testing::LogCapture log({PAGE_LOG_TARGET}, spdlog::level::trace);
  for (int level = 1; level <= 5; ++level) {
    std::string args = R"({"level":)" + std::to_string(level) + R"(,"message":"m)" + std::to_string(level) + "\"}";
    EXPECT_EQ(call("plugin:log|log", args), NULL_ANSWER);
  }
  EXPECT_EQ(call("plugin:log|log", R"j({"level":5,"message":"Ports go wrong","location":"reportError (x.js:1:2)"})j"),
            NULL_ANSWER);
  EXPECT_EQ(call("plugin:log|log", R"({"level":3,"message":"no location","location":null,"keyValues":{"a":"b"}})"),
            NULL_ANSWER);
  EXPECT_EQ(log.text(),
            "[trace] webview: m1\n[debug] webview: m2\n[info] webview: m3\n[warning] webview: m4\n[error] webview: m5\n"
            "[error] webview: Ports go wrong (at reportError (x.js:1:2))\n[info] webview: no location\n");
}

// Zero, six, negative, fractional and quoted levels are refused with the range text, while null
// counts as a missing key. No line is logged for any of them.
TEST_F(FacilityCommandsTest, LogRefusesLevelsOutsideOneToFive) {
  testing::LogCapture log({PAGE_LOG_TARGET}, spdlog::level::trace);
  for (std::string_view level : {"0", "6", "-1", "2.5", "\"3\"", "null"}) {
    std::string args = R"({"message":"m","level":)" + std::string(level) + "}";
    auto expected =
        level == "null"
            ? R"("invalid args `level` for command `plugin:log|log`: command plugin:log|log missing required key level")"
            : R"j("invalid args `level` for command `plugin:log|log`: expected a whole number from 1 (trace) to 5 (error)")j";
    EXPECT_EQ(call("plugin:log|log", args), fails(expected)) << level;
  }
  EXPECT_EQ(log.text(), "");
}

TEST_F(FacilityCommandsTest, APageCannotForgeLogLines) {
  testing::LogCapture log({PAGE_LOG_TARGET}, spdlog::level::trace);
  EXPECT_EQ(call("plugin:log|log", R"({"level":5,"message":"a\n[error] forged\r\u001b[2J\u0085","location":"x\ny"})"),
            NULL_ANSWER);
  EXPECT_EQ(log.text(), "[error] webview: a\\n[error] forged\\r\\x1b[2J\\x85 (at x\\ny)\n");
}

TEST_F(FacilityCommandsTest, TheClipboardGetsTheTextAsGiven) {
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", R"({"text":"https://a.example.com/ \u00e9"})", "menubar"),
            NULL_ANSWER);
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", R"({"label":null,"text":""})"), NULL_ANSWER);
  EXPECT_EQ(fake.trace.entries(),
            (Lines{"clipboard.write_text https://a.example.com/ \xc3\xa9", "clipboard.write_text "}));
}

// Only lowercase http and https addresses with slashes, mailto and tel are opened. An uppercase
// scheme, a scheme without slashes, the app's own scheme and an empty text are each refused, with
// the address echoed.
TEST_F(FacilityCommandsTest, TheOpenerOpensOnlyAddressesOfItsScope) {
  for (std::string_view url :
       {"https://a.example.com/x?y=1", "http://localhost:8080", "mailto:team@example.com", "tel:+4912345"})
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":")" + std::string(url) + "\"}"), NULL_ANSWER) << url;
  for (std::string_view url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://a.example.com", "ftp://x",
                               "varlo://localhost/", "https:no-slashes", ""})
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":")" + std::string(url) + "\"}"),
              fails("\"Not allowed to open url " + std::string(url) + "\""))
        << url;
  // A with key is refused even for an address that is in scope.
  EXPECT_EQ(
      call("plugin:opener|open_url", R"({"url":"https://a.example.com","with":"firefox"})"),
      fails(
          R"("invalid args `with` for command `plugin:opener|open_url`: opening with a chosen program is not supported")"));
  // Only the four allowed addresses reached the opener, in the order they were called.
  EXPECT_EQ(fake.trace.entries(),
            (Lines{"opener.open_url https://a.example.com/x?y=1", "opener.open_url http://localhost:8080",
                   "opener.open_url mailto:team@example.com", "opener.open_url tel:+4912345"}));

  // The opener's own failure text becomes the answer.
  fake.opener.fail_with("no browser");
  EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://a.example.com"})"), fails(R"("no browser")"));
}

// emit goes to all windows, and emit_to goes to the named target even when no window has that
// name. The trace shows payloads re-serialized with sorted keys, and null when no payload was
// given.
TEST_F(FacilityCommandsTest, PageEventsGoToOneWindowOrToAll) {
  EXPECT_EQ(call("plugin:event|emit", R"({"event":"page-check","payload":{"to":"/","b":[1,2]}})"), NULL_ANSWER);
  EXPECT_EQ(call("plugin:event|emit", R"({"event":"navigated"})"), NULL_ANSWER);
  EXPECT_EQ(call("plugin:event|emit_to", R"({"target":"main","event":"app:ping_1/x","payload":"text"})", "menubar"),
            NULL_ANSWER);
  EXPECT_EQ(call("plugin:event|emit_to", R"({"target":"nowhere","event":"x","payload":null})"), NULL_ANSWER);
  EXPECT_EQ(fake.trace.entries(),
            (Lines{R"(windows.emit_to_all page-check {"b":[1,2],"to":"/"})", "windows.emit_to_all navigated null",
                   R"(windows.emit_to main app:ping_1/x "text")", "windows.emit_to nowhere x null"}));
  fake.trace.clear();
  // Event names may contain only letters, digits, -, /, : and _, so an empty name, a space, a
  // semicolon and a non-ASCII letter are each refused.
  for (std::string_view event : {"", "a b", "x;y", "é"})
    EXPECT_EQ(
        call("plugin:event|emit", R"({"event":")" + std::string(event) + "\"}"),
        fails(R"("invalid args `event` for command `plugin:event|emit`: expected letters, digits, -, /, : or _")"))
        << event;
  // emit_to without a target fails as a missing required key and emits nothing.
  EXPECT_EQ(
      call("plugin:event|emit_to", R"({"event":"x"})"),
      fails(
          R"("invalid args `target` for command `plugin:event|emit_to`: command plugin:event|emit_to missing required key target")"));
  EXPECT_TRUE(fake.trace.entries().empty());
}

TEST_F(FacilityCommandsTest, APageMayNotSendTheEventsTheAppSends) {
  // The six of the app's interface and the shell's own focus event: no page poses as the window shell.
  EXPECT_EQ(registry::native_event_names().size(), 7u);
  EXPECT_EQ(registry::native_event_names().back(), "window-focus");
  // Each native name is refused with the same text, both for emit and for emit_to from either
  // window.
  for (const std::string& event : registry::native_event_names()) {
    const CommandAnswer refusal = fails("\"Not allowed to send " + event + ": only the app itself sends it\"");
    EXPECT_EQ(call("plugin:event|emit", R"({"event":")" + event + R"(","payload":{"to":"/"}})"), refusal) << event;
    for (std::string_view window : {"main", "menubar"})
      EXPECT_EQ(call("plugin:event|emit_to", R"({"target":"main","event":")" + event + R"(","payload":null})", window),
                refusal)
          << event << " from " << window;
  }
  EXPECT_TRUE(fake.trace.entries().empty());
}

// Uses its own FacilityCommands with a real Autostart inside a temporary home, so enabling and
// disabling create and remove the entry file. run never runs the files runtime, and each answer
// still comes back before invoke returns.
TEST_F(FacilityCommandsTest, StartingAtLoginIsSwitchedThroughTheEntry) {
  testing::TempHome home;
  auto entry = desktop::autostart_entry_path("dev.varlo.test");
  ASSERT_TRUE(entry);
  desktop::Autostart autostart("Varlo", *entry, "/opt/varlo/varlo-desktop", {"--hidden"});
  FacilityCommands with_entry{
      config::permission_table(), fake.windows, fake.opener, &autostart, platform, files.get_executor(), {}};
  auto run = [&](std::string_view command) {
    std::optional<CommandAnswer> answer;
    with_entry.invoke({"main", std::string(command), "{}", [&](CommandAnswer a) { answer = std::move(a); }});
    return answer;
  };

  EXPECT_EQ(run("plugin:autostart|is_enabled"), (CommandAnswer{true, "false"}));
  EXPECT_EQ(run("plugin:autostart|enable"), NULL_ANSWER);
  EXPECT_TRUE(fs::exists(*entry));
  EXPECT_EQ(run("plugin:autostart|is_enabled"), (CommandAnswer{true, "true"}));
  EXPECT_EQ(run("plugin:autostart|disable"), NULL_ANSWER);
  EXPECT_FALSE(fs::exists(*entry));
  EXPECT_EQ(run("plugin:autostart|is_enabled"), (CommandAnswer{true, "false"}));

  // A folder where the entry would go: enabling fails with the system's text.
  fs::create_directories(*entry);
  EXPECT_EQ(run("plugin:autostart|enable"), fails(R"("Is a directory")"));
}

// With the fixture's null autostart, is_enabled answers false instead of failing, while enable and
// disable both fail.
TEST_F(FacilityCommandsTest, WithoutStartingAtLoginTheSwitchStaysOff) {
  EXPECT_EQ(call("plugin:autostart|is_enabled", "{}"), (CommandAnswer{true, "false"}));
  EXPECT_EQ(call("plugin:autostart|enable", "{}"), fails(R"("starting at login is not available here")"));
  EXPECT_EQ(call("plugin:autostart|disable", "{}"), fails(R"("starting at login is not available here")"));
}

// Each open call records its options and waits. Choosing answers it into later: one path as a
// string, several paths as an array, and an empty choice as null.
TEST_F(FacilityCommandsTest, TheOpenDialogAnswersWhatThePersonChose) {
  call_later("plugin:dialog|open",
             R"({"options":{"title":"Choose cloudflared","filters":[{"name":"Programs","extensions":["*"]}],)"
             R"("defaultPath":"/usr/local/bin","directory":false}})");
  EXPECT_EQ(platform.open_options(),
            (OpenDialogOptions{"Choose cloudflared", {{"Programs", {"*"}}}, fs::path("/usr/local/bin"), false, false}));
  platform.choose_in_open_dialog({"/usr/local/bin/cloudflared"});
  call_later("plugin:dialog|open", R"({"options":{"multiple":true}})");
  EXPECT_EQ(platform.open_options(),
            (OpenDialogOptions{.title = {}, .filters = {}, .default_path = {}, .multiple = true}));
  platform.choose_in_open_dialog({"/a", "/b c"});
  call_later("plugin:dialog|open", "{}");
  platform.choose_in_open_dialog({});
  EXPECT_EQ(later, (std::vector<CommandAnswer>{
                       {true, R"("/usr/local/bin/cloudflared")"}, {true, R"(["/a","/b c"])"}, NULL_ANSWER}));
}

// A write is allowed only to the path last chosen in the save dialog, and only once. A new dialog
// takes the permission back at once, and a cancelled dialog leaves nothing writable.
TEST_F(FacilityCommandsTest, OnlyTheFileTheSaveDialogChoseMayBeWritten) {
  testing::TempHome home;
  const fs::path chosen = home.root() / "a.example.com.png";
  const fs::path other = home.root() / "other.png";
  // The six numbers are written as six bytes in order, including 0 and 255.
  const std::string write_chosen = R"({"path":")" + chosen.string() + R"(","data":[137,80,78,71,0,255]})";
  const std::string write_other = R"({"path":")" + other.string() + R"(","data":[1]})";
  const std::string refused_chosen =
      "\"Not allowed to write " + chosen.string() + ": only the file last chosen in the save dialog, once\"";

  // Nothing was chosen yet.
  EXPECT_EQ(call("plugin:fs|write_file", write_chosen), fails(refused_chosen));

  call_later("plugin:dialog|save", R"({"options":{"defaultPath":"a.example.com.png",)"
                                   R"("filters":[{"name":"PNG image","extensions":["png"]}]}})");
  EXPECT_EQ(platform.save_options(),
            (SaveDialogOptions{std::nullopt, {{"PNG image", {"png"}}}, fs::path("a.example.com.png")}));
  platform.choose_in_save_dialog(chosen);
  EXPECT_EQ(later, std::vector<CommandAnswer>({{true, "\"" + chosen.string() + "\""}}));

  EXPECT_EQ(call("plugin:fs|write_file", write_chosen), NULL_ANSWER);
  std::ifstream in(chosen, std::ios::binary);
  // Reads back every byte. The explicit length keeps the embedded zero in the expected string.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x89PNG\0\xff", 6));
  // One choice, one write.
  EXPECT_EQ(call("plugin:fs|write_file", write_chosen), fails(refused_chosen));
  EXPECT_EQ(call("plugin:fs|write_file", write_other), fails("\"Not allowed to write " + other.string() +
                                                             ": only the file last chosen in the save dialog, once\""));
  EXPECT_FALSE(fs::exists(other));
  // The single permitted write has already been used, yet these calls fail on their data. This
  // shows the arguments are checked before the permission.
  for (std::string_view data : {"[256]", "[-1]", "[1.5]", "[\"a\"]"})
    EXPECT_EQ(
        call("plugin:fs|write_file", R"({"path":")" + chosen.string() + R"(","data":)" + std::string(data) + "}"),
        fails(
            R"("invalid args `data` for command `plugin:fs|write_file`: expected a sequence of whole numbers from 0 to 255")"))
        << data;

  // A new dialog takes the permission back at once, and a cancelled one leaves nothing writable.
  call_later("plugin:dialog|save", "{}");
  EXPECT_EQ(call("plugin:fs|write_file", write_chosen), fails(refused_chosen));
  platform.choose_in_save_dialog(std::nullopt);
  EXPECT_EQ(later.back(), NULL_ANSWER);
  EXPECT_EQ(call("plugin:fs|write_file", write_chosen), fails(refused_chosen));
}

// The system's error text is answered with the path put in front of it.
TEST_F(FacilityCommandsTest, AFailedWriteAnswersTheSystemsText) {
  call_later("plugin:dialog|save", "{}");
  platform.choose_in_save_dialog(fs::path("/nonexistent-folder/qr.png"));
  EXPECT_EQ(call("plugin:fs|write_file", R"({"path":"/nonexistent-folder/qr.png","data":[]})"),
            fails(R"("/nonexistent-folder/qr.png: No such file or directory")"));
}

// What stands at the chosen name is looked at again when the file is written: something put there after the dialog
// neither redirects the write nor holds the app up.
TEST_F(FacilityCommandsTest, TheWriteFollowsNoLinkAndWaitsOnNoPipe) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& chosen, const fs::path& elsewhere)> put;
    std::string error;
  };
  // The read end of the pipe, kept open across cases and closed at the end.
  int reader = -1;
  const Case cases[] = {
      {"a link", [](const fs::path& chosen, const fs::path& elsewhere) { fs::create_symlink(elsewhere, chosen); },
       "Too many levels of symbolic links"},
      {"a pipe without a reader", [](const fs::path& chosen, const fs::path&) { ::mkfifo(chosen.c_str(), 0600); },
       "No such device or address"},
      {"a pipe with a reader",
       [&reader](const fs::path& chosen, const fs::path&) {
         ::mkfifo(chosen.c_str(), 0600);
         reader = ::open(chosen.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never reads
       },
       "not a regular file"},
      {"a folder", [](const fs::path& chosen, const fs::path&) { fs::create_directory(chosen); }, "Is a directory"},
  };
  // Each case gets a fresh home and a fresh dialog choice, then puts something at the chosen name
  // after the choice was made. The write must fail with that case's text and leave elsewhere still
  // holding keep.
  for (const auto& c : cases) {
    testing::TempHome home;
    const fs::path chosen = home.root() / "qr.png";
    const fs::path elsewhere = home.root() / "elsewhere";
    std::ofstream(elsewhere) << "keep";
    call_later("plugin:dialog|save", "{}");
    platform.choose_in_save_dialog(chosen);
    c.put(chosen, elsewhere);
    EXPECT_EQ(call("plugin:fs|write_file", R"({"path":")" + chosen.string() + R"(","data":[1,2]})"),
              fails("\"" + chosen.string() + ": " + c.error + "\""))
        << c.what;
    std::ifstream in(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep") << c.what;
  }
  ::close(reader);
}

// The write is made on the runtime and answered from there; the calling (GUI) thread only hands it over.
TEST_F(FacilityCommandsTest, TheWriteRunsOnTheRuntime) {
  testing::TempHome home;
  const fs::path chosen = home.root() / "qr.png";
  call_later("plugin:dialog|save", "{}");
  platform.choose_in_save_dialog(chosen);
  // Drops the save dialog's answer, so later holds only the write's answer.
  later.clear();
  // The runtime is held back, so the write stays posted: the call returns with no answer and no
  // file is made.
  run_files = false;
  EXPECT_EQ(call("plugin:fs|write_file", R"({"path":")" + chosen.string() + R"(","data":[7]})"), std::nullopt);
  EXPECT_FALSE(fs::exists(chosen));
  // Running the runtime now performs the write and delivers its answer into later.
  files.restart();
  files.run();
  EXPECT_EQ(later, std::vector<CommandAnswer>{NULL_ANSWER});
  EXPECT_EQ(fs::file_size(chosen), 1u);
}

// Only the calling window is resized: no label, or the caller's own label, acts on the caller, and
// another window's label is refused. value must be a map with exactly one member, Logical or
// Physical, whose width and height are numbers above 0 and up to 1000000.
TEST_F(FacilityCommandsTest, AWindowResizesOnlyItself) {
  struct Case {
    std::string_view args;
    std::optional<CommandAnswer> answer;
    Lines trace;
  };
  const std::string bad_value =
      R"("invalid args `value` for command `plugin:window|set_size`: expected a map with one member, Logical or Physical")";
  const std::string bad_size =
      R"("invalid args `value` for command `plugin:window|set_size`: expected a width and a height, numbers above 0 and up to 1000000")";
  const Case cases[] = {
      {R"({"value":{"Logical":{"width":420,"height":318.4}}})",
       NULL_ANSWER,
       {"window.set_size menubar logical 420x318.4"}},
      {R"({"label":"menubar","value":{"Physical":{"width":840,"height":600}}})",
       NULL_ANSWER,
       {"window.set_size menubar physical 840x600"}},
      {R"({"label":"main","value":{"Logical":{"width":420,"height":300}}})",
       fails(R"("a page may only act on its own window, not on main")"),
       {}},
      {R"({})",
       fails(
           R"("invalid args `value` for command `plugin:window|set_size`: command plugin:window|set_size missing required key value")"),
       {}},
      {R"({"value":{"width":420,"height":300}})", fails(bad_value), {}},
      {R"({"value":{"Logical":{"width":420,"height":300},"Physical":{"width":1,"height":1}}})", fails(bad_value), {}},
      {R"({"value":{"Logical":{"width":0,"height":300}}})", fails(bad_size), {}},
      {R"({"value":{"Logical":{"width":-420,"height":300}}})", fails(bad_size), {}},
      {R"({"value":{"Logical":{"width":420,"height":1e9}}})", fails(bad_size), {}},
      {R"({"value":{"Logical":{"width":"420","height":300}}})", fails(bad_size), {}},
      {R"({"value":{"Logical":{"height":300}}})", fails(bad_size), {}},
  };
  for (const Case& c : cases) {
    fake.trace.clear();
    EXPECT_EQ(call("plugin:window|set_size", c.args, "menubar"), c.answer) << c.args;
    EXPECT_EQ(fake.trace.entries(), c.trace) << c.args;
  }
}

// Dragging and toggling maximize act on the caller, and a label naming another window is refused.
// When the window system fails, its text becomes the answer, and the failed drag still appears in
// the trace.
TEST_F(FacilityCommandsTest, DraggingAndMaximisingActOnTheCallingWindow) {
  EXPECT_EQ(call("plugin:window|start_dragging", "{}"), NULL_ANSWER);
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize", R"({"label":"main"})"), NULL_ANSWER);
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize", "{}", "menubar"), NULL_ANSWER);
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize", R"({"label":"main"})", "menubar"),
            fails(R"("a page may only act on its own window, not on main")"));
  platform.fail_window_actions_with("the window system cannot move the window now");
  EXPECT_EQ(call("plugin:window|start_dragging", "{}"), fails(R"("the window system cannot move the window now")"));
  EXPECT_EQ(fake.trace.entries(), (Lines{"window.start_dragging main", "window.toggle_maximize main",
                                         "window.toggle_maximize menubar", "window.start_dragging main"}));
}

}  // namespace
}  // namespace varlo::core::bridge
