/*
 * Tests commands the app answers itself, without the daemon: state queries, the daemon start
 * signal, folder opening, window handling, quitting and updates. It also tests the text helpers
 * behind argument errors and file URLs. The fake shell records each call it receives in
 * fake.trace, and most tests compare that list. The update tests drive the pending-update state
 * directly and, for downloads, a fake HTTP server that can hold a response partway through.
 */
#include "core/commands/local_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "command_fixture.hpp"
#include "core/commands/arguments.hpp"
#include "core/commands/open_path.hpp"
#include "fake_http.hpp"
#include "support/polling.hpp"

namespace varlo::core::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using commands::file_url;
using commands::lossy_utf8;
using commands::without_values;

// Used where a wait is expected to time out, so it bounds how long such tests take; GENEROUS is
// used where a wait should end early.
constexpr auto SCALED_WAIT = 20ms;

class LocalCommandTest : public CommandTest {
 protected:
  // What ended a wait on the supervisor's retry signal.
  daemon::WaitEnd retry_wait(std::chrono::steady_clock::duration timeout) {
    return boost::asio::co_spawn(runtime.executor(), daemon->retry().wait_for(timeout), boost::asio::use_future).get();
  }
};

TEST_F(LocalCommandTest, AnswersTheAppsOwnStateAtOnceWithoutTheDaemon) {
  const std::pair<const char*, CommandAnswer> cases[] = {
      {"app_edition", {true, R"("direct")"}},
      {"cli_status", {true, R"({"state":"unsupported","link":null,"target":null})"}},
      {"cli_uninstall", {true, R"({"state":"unsupported","link":null,"target":null})"}},
      {"daemon_connection", {true, R"({"state":"connecting","error":null})"}},
  };
  // None of these commands needs a connection, and daemon_connection starts as connecting.
  for (const auto& [command, answer] : cases)
    EXPECT_EQ(invoke(command).answer, answer) << command;

  // Marking the connection down with a reason changes the next answer to carry that reason.
  daemon::set_connection(app.shell, *daemon, daemon::ConnectionState::Down, "no socket");
  EXPECT_EQ(invoke("daemon_connection").answer, (CommandAnswer{true, R"({"state":"down","error":"no socket"})"}));
}

TEST_F(LocalCommandTest, DaemonStartSignalsRetryOnlyWhenTheProgramIsBesideTheApp) {
  // The test program has no `varlo` beside it.
  auto answer = invoke("daemon_start").answer;
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_TRUE(answer->json.starts_with(R"({"code":"not_found","hint":)")) << answer->json;
  EXPECT_TRUE(answer->json.ends_with(R"("message":"The bundled varlo binary was not found"})")) << answer->json;
  // A failed start sends no retry signal, so the wait runs out on its timer.
  EXPECT_EQ(retry_wait(SCALED_WAIT), daemon::WaitEnd::timer);

  // Found, twice: both answer at once and the two signals end one wait only.
  EXPECT_TRUE(commands::daemon_start_after(fs::path("/opt/varlo/varlo"), *daemon));
  EXPECT_TRUE(commands::daemon_start_after(fs::path("/opt/varlo/varlo"), *daemon));
  EXPECT_EQ(retry_wait(GENEROUS), daemon::WaitEnd::retry);
  // Two signals before any wait collapse into one: the first wait ends on retry and the second
  // times out.
  EXPECT_EQ(retry_wait(SCALED_WAIT), daemon::WaitEnd::timer);
}

TEST_F(LocalCommandTest, RevealsTheDaemonsLogFolderOrAnswersTheSystemsError) {
  fs::path logs = home.root() / "varlo-home" / "logs";
  // The folder does not exist yet, so the system's not-found text is answered as internal.
  EXPECT_EQ(invoke("reveal_daemon_logs").answer,
            (CommandAnswer{false, R"x({"code":"internal","message":"No such file or directory (os error 2)"})x"}));
  fs::create_directories(logs);
  EXPECT_EQ(invoke("reveal_daemon_logs").answer, (CommandAnswer{true, "null"}));
  // The opener receives the folder as a file URL, and nothing else is recorded.
  EXPECT_EQ(fake.trace.entries(), Lines{"opener.open_url " + file_url(logs)});
  EXPECT_TRUE(file_url(logs).starts_with("file:///"));
}

TEST_F(LocalCommandTest, OpenFolderHandsTheOpenerAFileUrlAndAnswersItsFailure) {
  // A name with a space, #, ? and %, each of which must be percent-encoded in the URL.
  fs::path file = home.root() / "a b#c?d%e.txt";
  std::ofstream(file) << "x";
  // The path is written through the JSON layer so the payload holds it exactly as the page would
  // send it.
  auto payload = [](const fs::path& path) { return R"({"path":)" + varlo_rpc::json::to_json(path).value() + "}"; };

  EXPECT_EQ(invoke("open_folder", payload(file)).answer, (CommandAnswer{true, "null"}));
  EXPECT_EQ(fake.trace.entries(), Lines{"opener.open_url file://" + home.root().string() + "/a%20b%23c%3Fd%25e.txt"});

  // From here on the opener fails, and its message is answered under code internal.
  fake.opener.fail_with("no application knows this file");
  EXPECT_EQ(invoke("open_folder", payload(file)).answer,
            (CommandAnswer{false, R"({"code":"internal","message":"no application knows this file"})"}));
  // A path that does not exist fails with the system error before the opener is asked.
  EXPECT_EQ(invoke("open_folder", payload(home.root() / "missing")).answer,
            (CommandAnswer{false, R"x({"code":"internal","message":"No such file or directory (os error 2)"})x"}));
}

TEST_F(LocalCommandTest, ShowMainWindowBringsItForwardAndNavigatesOnlyWithARoute) {
  // main starts hidden and menubar visible, so the expected trace shows main brought forward and
  // menubar hidden.
  fake.windows.add("main", false);
  fake.windows.add("menubar", true);
  const Lines forward = {"windows.unminimize main", "windows.show main", "windows.focus main", "windows.hide menubar"};
  for (const char* payload : {"{}", R"({"to":null})", R"({"to":"/"})"}) {
    fake.trace.clear();
    // menubar is made visible again each round, because the previous round hid it.
    fake.windows.add("menubar", true);
    EXPECT_EQ(invoke("show_main_window", payload).answer, (CommandAnswer{true, "null"})) << payload;
    Lines expected = forward;
    // Only a route given as a string leads to a navigate event; an absent or null route does not.
    if (std::string_view(payload).find("\"/\"") != std::string_view::npos)
      expected.push_back(R"(windows.emit_to main navigate {"to":"/"})");
    EXPECT_EQ(fake.trace.entries(), expected) << payload;
  }
}

TEST_F(LocalCommandTest, QuitAppAnswersBeforeTheAppExits) {
  EXPECT_EQ(invoke("quit_app").answer, (CommandAnswer{true, "null"}));
  // The exit, with code 0, is recorded after the answer has been given.
  EXPECT_EQ(trace_once(1), Lines{"app.exit 0"});
}

TEST_F(LocalCommandTest, UpdateCommandsNotifyDiscardAndAnswerFromTheUpdateState) {
  EXPECT_EQ(invoke("update_notify", R"({"version":"2.0.1"})").answer, (CommandAnswer{true, "null"}));
  // Notifying twice about the same version shows the notification twice.
  EXPECT_EQ(invoke("update_notify", R"({"version":"2.0.1"})").answer, (CommandAnswer{true, "null"}));
  const std::string shown = "notify Varlo 2.0.1 is available | Open Varlo to see what's new and update. (quiet)";
  EXPECT_EQ(fake.trace.entries(), (Lines{shown, shown}));

  fake.trace.clear();
  EXPECT_EQ(invoke("update_discard").answer, (CommandAnswer{true, "null"}));
  // With nothing downloaded, discarding touches neither the tray nor anything else.
  EXPECT_EQ(fake.trace.entries(), Lines{});

  // With no update available, download answers null while install answers not_found.
  EXPECT_EQ(invoke("update_download").answer, (CommandAnswer{true, "null"}));
  EXPECT_EQ(
      invoke("update_install").answer,
      (CommandAnswer{false,
                     R"({"code":"not_found","message":"No update is waiting. Varlo checks again in a few hours."})"}));

  // A downloaded update: the check answers it without asking the server, and a discard drops it.
  pending->store_downloaded({{"0.4.0", " \n", {}, {}, {}}, {1, 2, 3}});
  const CommandAnswer downloaded{true, R"({"version":"0.4.0","notes":null,"downloaded":true})"};
  // A downloaded update answers from memory, with no request to the server.
  EXPECT_EQ(invoke("update_check").answer, downloaded);
  EXPECT_EQ(invoke("update_download").answer, downloaded);
  // A tray icon must exist for the discard's menu reset to show in the trace.
  fake.create_tray_icon();
  EXPECT_EQ(invoke("update_discard").answer, (CommandAnswer{true, "null"}));
  EXPECT_EQ(fake.trace.entries(), Lines{"tray.set_menu open,-,quit"});
  EXPECT_EQ(pending->downloaded_info(), std::nullopt);
}

TEST_F(LocalCommandTest, DiscardingDuringADownloadLeavesItGoingAndTheTrayThenOffersItsResult) {
  varlo_test::FakeHttpServer server;
  // 300,000 bytes, large enough to pause after the first 65,536 and still have data left.
  const std::string package(300'000, 'p');
  write_file(home.root() / "package.tar.gz", package);
  // The package comes as far as its first piece and waits there until the discard is done.
  varlo_test::FakeHttpServer::Response held;
  held.body = package;
  // The server sends this many bytes, then waits until release().
  held.hold_after = 65'536;
  server.set("/package.tar.gz", held);
  fs::create_directories(home.root() / "tmp");
  *updater_environment =
      test_environment(server.url("/latest.json"), "0.3.0", home.root() / "root", home.root() / "tmp", installer_starts);
  updater::Update update;
  update.version = "0.4.0";
  update.url = server.url("/package.tar.gz");
  // The signature is made over the file the server will serve, so the finished download verifies.
  update.signature = sign_release(home.root() / "package.tar.gz", "0.4.0");
  pending->store_available(update);
  fake.create_tray_icon();

  std::promise<CommandAnswer> downloaded;
  ASSERT_TRUE(invoke_later("update_download", "{}", [&](CommandAnswer answer) { downloaded.set_value(answer); }));
  // Discarding only after the request has started makes the discard land mid-download.
  ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }));
  ASSERT_TRUE(pending->downloading());

  fake.trace.clear();
  EXPECT_EQ(invoke("update_discard").answer, (CommandAnswer{true, "null"}));
  EXPECT_EQ(fake.trace.entries(), Lines{}) << "nothing was downloaded yet, so the tray stays as it is";
  EXPECT_TRUE(pending->downloading()) << "the download goes on";

  // Letting the rest of the body through lets the held download finish.
  server.release();
  EXPECT_EQ(downloaded.get_future().get(),
            (CommandAnswer{true, R"({"version":"0.4.0","notes":null,"downloaded":true})"}));
  EXPECT_FALSE(pending->downloading());
  EXPECT_EQ(pending->downloaded_version(), "0.4.0");
  // Finishing the download replaces the tray menu with one that leads with the restart item.
  EXPECT_EQ(fake.trace.entries(), Lines{"tray.set_menu restart_update,-,open,-,quit"});
  const auto menu = fake.tray.menu();
  ASSERT_FALSE(menu.empty());
  ASSERT_TRUE(std::holds_alternative<shell::TrayMenuItem>(menu.front()));
  EXPECT_EQ(std::get<shell::TrayMenuItem>(menu.front()).text, "Restart to Update (0.4.0)");
}

TEST(ArgumentReasons, NameTheKindOfValueMetButNeverTheValue) {
  // Each row pairs a raw reason with its shown form: the quoted or backticked value after the kind
  // is removed, even with escaped quotes or a stray backtick inside, an unterminated value leaves
  // only "invalid type", and reasons without a value pass unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {R"(invalid type: string "sk-123", expected struct AddKey)", "invalid type: string, expected struct AddKey"},
      {R"(invalid type: string "a \"quoted\", expected x\\", expected a string)",
       "invalid type: string, expected a string"},
      {"invalid type: integer `42`, expected a string", "invalid type: integer, expected a string"},
      {"invalid value: integer `-1`, expected u32", "invalid value: integer, expected u32"},
      {"invalid type: floating point `1.5`, expected u32", "invalid type: floating point, expected u32"},
      {"invalid type: boolean `true`, expected path string", "invalid type: boolean, expected path string"},
      {"invalid type: null, expected a string", "invalid type: null, expected a string"},
      {"invalid type: map, expected unit", "invalid type: map, expected unit"},
      {"unknown variant `sk-123`, expected `a` or `b`", "unknown variant, expected `a` or `b`"},
      {"unknown variant `x`, expected y`, expected `a` or `b`", "unknown variant, expected `a` or `b`"},
      {R"(invalid type: string "unterminated)", "invalid type"},
      {"missing field `token`", "missing field `token`"},
      {"invalid length 3, expected struct AddKey with 2 elements",
       "invalid length 3, expected struct AddKey with 2 elements"},
      {"EOF while parsing an object at line 1 column 1", "EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& [reason, shown] : cases)
    EXPECT_EQ(without_values(reason), shown) << reason;
}

TEST(FileUrls, EncodeEverythingButPlainCharactersAndReplaceBrokenText) {
  // Valid UTF-8 passes unchanged; each broken sequence becomes the UTF-8 replacement character,
  // once or more depending on the sequence, as the rows show.
  const std::pair<std::string, std::string> lossy[] = {
      {"plain/ascii", "plain/ascii"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFFtail", "bad\xEF\xBF\xBDtail"},
      {"cut\xE2\x82", "cut\xEF\xBF\xBD"},
      {"cut\xE2\x82z", "cut\xEF\xBF\xBDz"},
      {"\xF0\x9F\x98\x80 \xC0\xAF", "\xF0\x9F\x98\x80 \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [text, replaced] : lossy)
    EXPECT_EQ(lossy_utf8(text), replaced) << text;

  // Letters, digits, "~", "-", "_", "." and "/" stay as they are; every other byte, including each
  // byte of a multibyte character, is percent-encoded, and broken text is replaced before
  // encoding.
  const std::pair<fs::path, std::string> urls[] = {
      {"/home/u/My Sites/log#1?.txt", "file:///home/u/My%20Sites/log%231%3F.txt"},
      {"/tmp/caf\xC3\xA9/~a-b_c.d", "file:///tmp/caf%C3%A9/~a-b_c.d"},
      {"/tmp/\xFF", "file:///tmp/%EF%BF%BD"},
      {"/x/100%/;&=+$,@:", "file:///x/100%25/%3B%26%3D%2B%24%2C%40%3A"},
  };
  for (const auto& [path, url] : urls)
    EXPECT_EQ(file_url(path), url) << path;
  // A relative path is made absolute against the current directory before it is encoded.
  EXPECT_EQ(file_url("relative/dir"), file_url(fs::current_path() / "relative/dir"));
}

}  // namespace
}  // namespace varlo::core::testing
