/*
 * Runs the updater's check, download, install and restart commands against a loopback HTTP server.
 * A fake shell records tray, window and app calls in a trace, and a start recorder captures
 * installer launches. The fixture builds a 300,000-byte package, signs it as release 0.4.0, serves
 * it together with a manifest and runs each command as a coroutine on the runtime. The shared
 * PendingUpdate carries what a check found or a download stored from one command to the next, so
 * tests fill it directly to reach later stages. The first tests cover the progress counter and the
 * AvailableUpdate record on their own.
 */
#include "core/updater/update_flow.hpp"

#include <future>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/log.hpp"
#include "core/startup/runtime.hpp"
#include "fake_http.hpp"
#include "support/fake_shell.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/update_fixtures.hpp"

namespace varlo::core::updater {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testing::read_file;
using testing::write_file;
using varlo_rpc::DownloadProgress;
using varlo_rpc::ErrorCode;

// ---- progress -----------------------------------------------------------------------------------------------------

std::vector<std::uint64_t> events_for(std::uint64_t size, std::size_t piece, std::optional<std::uint64_t> total) {
  // Feeds size bytes to a fresh counter in pieces of piece bytes and collects the downloaded count
  // of each event it emits, checking that each event carries the given total.
  ProgressCounter counter;
  std::vector<std::uint64_t> sent;
  for (std::uint64_t at = 0; at < size; at += piece) {
    // The last piece is shortened to what remains; for example, 1,000,000 bytes in 65,536-byte
    // pieces end with a 16,960-byte piece.
    auto progress = counter.on_piece(static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - at)), total);
    if (progress) {
      EXPECT_EQ(progress->total, total);
      sent.push_back(progress->downloaded);
    }
  }
  return sent;
}

TEST(UpdateProgress, ReportsEveryStepAndTheTotal) {
  struct Case {
    std::uint64_t size;
    std::size_t piece;
    bool total;
    std::vector<std::uint64_t> events;
  };
  // The table pins the rule. An event reports the count when a piece reaches or passes the next
  // multiple of 262,144, and another comes when a known total is reached; a piece that does both
  // sends one event. For example, four 65,536-byte pieces reach 262,144 exactly. Without a total,
  // the part after the last step sends nothing.
  const Case cases[] = {
      {1'000'000, 65'536, true, {262'144, 524'288, 786'432, 1'000'000}},
      {1'000'000, 65'536, false, {262'144, 524'288, 786'432}},
      {100'000, 65'536, true, {100'000}},
      {100'000, 65'536, false, {}},
      {300'000, 150'000, true, {300'000}},  // the total comes less than a step after nothing was sent
      {524'288, 262'144, true, {262'144, 524'288}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(events_for(c.size, c.piece, c.total ? std::optional(c.size) : std::nullopt), c.events)
        << c.size << "/" << c.piece << (c.total ? " with total" : " without total");
}

// ---- records ------------------------------------------------------------------------------------------------------

TEST(AvailableUpdateRecord, NotesOfOnlyWhiteSpaceAreNull) {
  // Notes become null when absent, empty or made only of Unicode White_Space characters, including
  // the no-break, em and ideographic spaces and the line separator. Any other text is kept as
  // given, leading blanks included.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {"\u00a0\u2003\u3000\u2028\n", std::nullopt},
      {"  Faster starts.\n", "  Faster starts.\n"},
      {"\u200b", "\u200b"},  // a zero-width space is not White_Space
  };
  for (const auto& [notes, expected] : cases) {
    Update update{.version = "0.4.0", .notes = notes};
    EXPECT_EQ(AvailableUpdate::from_update(update, true), (AvailableUpdate{"0.4.0", expected, true}));
  }
  // Absent notes serialize as JSON null rather than being left out, in the field order version,
  // notes, downloaded.
  EXPECT_EQ(varlo_rpc::json::to_json(AvailableUpdate::from_update({.version = "0.4.0"}, false)).value(),
            R"({"version":"0.4.0","notes":null,"downloaded":false})");
}

// ---- the commands over the loopback server ------------------------------------------------------------------------

class UpdateFlowTest : public ::testing::Test {
 protected:
  // Builds the package from repeating lowercase letters, writes and signs it as 0.4.0, and serves
  // it at /package.tar.gz. The install root is root under the temporary home, and tmp is where
  // downloads are written.
  UpdateFlowTest() {
    fake.mount_page_events();
    fake.create_tray_icon();
    fs::create_directories(home.root() / "tmp");
    fs::create_directories(home.root() / "root");
    package = std::string(300'000, 'p');
    for (std::size_t i = 0; i < package.size(); ++i)
      package[i] = static_cast<char>('a' + i % 26);
    write_file(home.root() / "package.tar.gz", package);
    signature = testing::sign_release(home.root() / "package.tar.gz", "0.4.0");
    server.set("/package.tar.gz", {.body = package});
    use_environment(home.root() / "root");
  }
  // Stopping in the body ends coroutines that never answer, such as a running install, before any
  // member they capture through this is destroyed.
  ~UpdateFlowTest() override { runtime.stop(); }

  // The environment fixes the manifest URL, the running version 0.3.0, the install root, the
  // download directory and the start recorder; an empty root stands for a copy not installed from
  // the package.
  void use_environment(const fs::path& root) {
    environment = std::make_shared<UpdaterEnvironment>(
        testing::test_environment(server.url("/latest.json"), "0.3.0", root, home.root() / "tmp", starts));
  }

  // The version, URL and signature are pasted into the JSON without escaping, so a JSON escape
  // inside them is decoded when the manifest is parsed.
  void offer(std::string version, std::string url_path, std::string sig) {
    server.set("/latest.json", {.body = R"({"version":")" + version +
                                        R"(","notes":"Faster.","platforms":{"linux-x86_64-tar":{"url":")" +
                                        server.url(url_path) + R"(","signature":")" + sig + R"("}}})",
                                .content_type = "application/json"});
  }

  // Blocks the test thread on the command's future, so a command that never finishes would hang
  // the test; such commands are spawned directly instead.
  template <class T>
  T run(asio::awaitable<T> task) {
    auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
    return future.get();
  }

  std::expected<std::optional<AvailableUpdate>, TunnelError> check() {
    return run(check_for_update(fake.shell(), pending, environment));
  }
  std::expected<std::optional<AvailableUpdate>, TunnelError> download() {
    return run(download_update(fake.shell(), pending, environment));
  }
  // Shutdown does nothing, and retry leaves "daemon.retry" in the trace, which shows whether a
  // failed install asked the daemon to go on.
  std::expected<void, TunnelError> install() {
    return run(install_update(fake.shell(), pending, environment,
                              {.shutdown = []() -> asio::awaitable<void> { co_return; },
                               .retry = [this] { fake.trace.record("daemon.retry"); }}));
  }

  // Returns "" for an empty menu and "-" when the first entry is not a TrayMenuItem.
  std::string menu_first_text() const {
    auto menu = fake.tray.menu();
    if (menu.empty()) return "";
    if (auto* item = std::get_if<shell::TrayMenuItem>(&menu.front())) return item->text;
    return "-";
  }

  // Lets a test prove that a command fetched no package.
  std::size_t package_requests() const {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      count += request.path == "/package.tar.gz";
    return count;
  }

  testing::TempHome home;
  testing::FakeShell fake;
  varlo_test::FakeHttpServer server;
  testing::StartRecorder starts;
  std::string package;
  std::string signature;
  // Shared by every command in a test; holds the found or downloaded update and the downloading
  // flag.
  std::shared_ptr<PendingUpdate> pending = std::make_shared<PendingUpdate>();
  std::shared_ptr<UpdaterEnvironment> environment;
  startup::Runtime runtime;
};

TEST_F(UpdateFlowTest, CheckStoresWhatItFindsAndTheTrayOffersIt) {
  offer("0.4.0", "/package.tar.gz", signature);
  auto found = check();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, (AvailableUpdate{"0.4.0", "Faster.", false}));
  EXPECT_EQ(pending->found_version(), "0.4.0");
  EXPECT_EQ(menu_first_text(), "Update to 0.4.0\u2026");
  // The first request is the manifest fetch; it must ask for JSON and name the running version in
  // its user agent.
  auto request = server.requests().at(0);
  EXPECT_EQ(request.headers["accept"], "application/json");
  EXPECT_EQ(request.headers["user-agent"], "varlo-desktop-updater/0.3.0");

  // No newer version any more: the finding goes, and with it the tray's item.
  offer("0.3.0", "/package.tar.gz", signature);
  found = check();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::nullopt);
  EXPECT_EQ(pending->found_version(), std::nullopt);
  EXPECT_EQ(menu_first_text(), "Open Varlo");
}

TEST_F(UpdateFlowTest, StoppingTheRuntimeAbandonsACheckInFlight) {
  server.set("/latest.json", {.hang = true});
  auto future =
      asio::co_spawn(runtime.executor(), check_for_update(fake.shell(), pending, environment), asio::use_future);
  // Polls for up to 3000 × 10 ms until the request arrives, so the stop below happens while the
  // check is in flight.
  for (int i = 0; i < 3000 && server.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.requests().size(), 1u);
  // The server never answers; stopping returns all the same, and the check has no answer.
  runtime.stop();
  // A zero wait tests readiness without blocking; a timeout means the check never completed and
  // stored nothing.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(pending->found_version(), std::nullopt);
}

TEST_F(UpdateFlowTest, NoContentIsNoUpdate) {
  pending->store_available(Update{.version = "0.3.5"});
  // A 204 answer counts as no update and clears an earlier finding, as an offer of the running
  // version does.
  server.set("/latest.json", {.status = 204, .reason = "No Content"});
  auto found = check();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::nullopt);
  EXPECT_EQ(pending->found_version(), std::nullopt);
}

TEST_F(UpdateFlowTest, AFailedCheckKeepsTheEarlierFinding) {
  pending->store_available(Update{.version = "0.3.5"});
  struct Case {
    varlo_test::FakeHttpServer::Response response;
    std::string message;
  };
  // These manifests put url and signature at the top level; the non-JSON case requires only a
  // non-empty message, since its text is not pinned.
  const Case cases[] = {
      {{.status = 500, .reason = "Internal Server Error"}, "Could not fetch a valid release JSON from the remote"},
      {{.body = "<html>not json</html>"}, ""},
      {{.body = R"({"version":"0.4.0","signature":"s"})"}, "the `url` field was not set on the updater response"},
      {{.body = R"({"version":"0.4.0","url":"u"})"}, "the `signature` field was not set on the updater response"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a tray rebuild by any single failed check would show.
    fake.trace.clear();
    server.set("/latest.json", c.response);
    auto found = check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().code, ErrorCode::Internal);
    if (!c.message.empty()) {
      EXPECT_EQ(found.error().message, c.message);
    }
    EXPECT_FALSE(found.error().message.empty());
    EXPECT_EQ(found.error().hint, std::nullopt);
    EXPECT_EQ(pending->found_version(), "0.3.5");
    EXPECT_EQ(fake.trace.entries(), Lines{}) << "the tray menu is not rebuilt";
  }
}

TEST_F(UpdateFlowTest, DownloadVerifiesAndStoresThePackage) {
  offer("0.4.0", "/package.tar.gz", signature);
  ASSERT_TRUE(check());
  auto downloaded = download();
  ASSERT_TRUE(downloaded) << downloaded.error().message;
  EXPECT_EQ(*downloaded, (AvailableUpdate{"0.4.0", "Faster.", true}));
  EXPECT_FALSE(pending->downloading());
  EXPECT_EQ(menu_first_text(), "Restart to Update (0.4.0)");
  // The package request must ask for a byte stream, unlike the manifest fetch.
  EXPECT_EQ(server.requests().back().headers["accept"], "application/octet-stream");

  // A check now answers the download without asking, even with a newer offer on the server.
  offer("0.5.0", "/package.tar.gz", signature);
  // Counts the requests made so far, to prove that neither command below asks the server once a
  // package is stored.
  const auto asked = server.requests().size();
  EXPECT_EQ(check().value(), (AvailableUpdate{"0.4.0", "Faster.", true}));
  EXPECT_EQ(download().value(), (AvailableUpdate{"0.4.0", "Faster.", true}));
  EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(UpdateFlowTest, ABadPackageStoresNothing) {
  std::string changed = package;
  changed.back() ^= 1;
  server.set("/changed.tar.gz", {.body = changed});
  server.set("/cut.tar.gz", {.body = package, .cut_after = 100'000});
  write_file(home.root() / "other.tar.gz", package);
  // Signed with the other key, matching the another-key case of the minisign tests.
  const std::string other_signature = testing::sign_release(home.root() / "other.tar.gz", "0.4.0", "other");
  struct Case {
    std::string path;
    std::string signature;
    std::string message;  // empty: any text after the prefix
  };
  // All failures come back as Network errors with the same prefix; the cut download (the server
  // closes after 100,000 bytes) may fail with any text.
  const Case cases[] = {
      {"/changed.tar.gz", signature, "The signature verification failed"},
      {"/package.tar.gz", other_signature,
       "The signature verification failed: the signature was made with another key"},
      {"/package.tar.gz", signature.substr(3), "the signature is not valid base64"},
      {"/missing.tar.gz", signature, "Download request failed with status: `404 Not Found`"},
      {"/cut.tar.gz", signature, ""},
  };
  for (const Case& c : cases) {
    offer("0.4.0", c.path, c.signature);
    ASSERT_TRUE(check());
    // Cleared after the check, so only the download's effects on the tray are compared.
    fake.trace.clear();
    auto downloaded = download();
    ASSERT_FALSE(downloaded) << c.path;
    EXPECT_EQ(downloaded.error().code, ErrorCode::Network);
    if (c.message.empty()) {
      EXPECT_TRUE(downloaded.error().message.starts_with("The update could not be downloaded: "))
          << downloaded.error().message;
    } else {
      EXPECT_EQ(downloaded.error().message, "The update could not be downloaded: " + c.message);
    }
    EXPECT_EQ(pending->downloaded_info(), std::nullopt);
    EXPECT_FALSE(pending->downloading());
    EXPECT_EQ(fake.trace.entries(), Lines{}) << c.path;
  }
}

TEST_F(UpdateFlowTest, APackageSignedAsAnotherVersionOrPlatformIsRefusedAndNothingStarts) {
  testing::LogCapture logged({core::log::UPDATER_TARGET});
  const fs::path file = home.root() / "signed.tar.gz";
  write_file(file, package);
  struct Case {
    std::string offered;
    std::string signed_as;
  };
  // Each signature is valid, but its trusted comment does not name the offered release exactly as
  // a release signature would.
  const Case cases[] = {
      {"9.9.9", "varlo-desktop 0.3.0 linux-x86_64"},   // an older release offered under a newer number
      {"0.4.0", "varlo-desktop 0.4.0 linux-aarch64"},  // the right release for another platform
      {"0.4.0", "varlo-desktop 0.4.0+build linux-x86_64"},
      {"0.4.0", "varlo test package"},
  };
  for (const Case& c : cases) {
    // sign_file writes the given trusted comment instead of the release comment that sign_release
    // writes, which the test below shows as "varlo-desktop 0.4.0 linux-x86_64".
    offer(c.offered, "/package.tar.gz", testing::sign_file(file, "test", false, c.signed_as));
    ASSERT_TRUE(check());
    fake.trace.clear();
    const TunnelError refusal =
        TunnelError::with_code(ErrorCode::Network, "The update could not be downloaded: the package is signed as \"" +
                                                       c.signed_as + "\", not as the offered version " + c.offered);
    auto downloaded = download();
    ASSERT_FALSE(downloaded) << c.signed_as;
    EXPECT_EQ(downloaded.error(), refusal);
    EXPECT_EQ(pending->downloaded_info(), std::nullopt);
    EXPECT_FALSE(pending->downloading());
    EXPECT_EQ(fake.trace.entries(), Lines{}) << "the tray is not rebuilt";
    // The page's install downloads the same way, with progress, and then neither stops the daemon nor starts
    // anything.
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), refusal);
    for (const auto& entry : fake.trace.entries())
      EXPECT_TRUE(entry.starts_with("windows.emit_to_all update-progress ")) << entry;
  }
  // Across all cases no installer was started and every downloaded file was removed from tmp.
  EXPECT_TRUE(starts.starts().empty());
  EXPECT_TRUE(fs::is_empty(home.root() / "tmp"));
  const auto lines = logged.lines();
  // The refusal is also logged at error level with the full comment and offered version.
  EXPECT_NE(std::ranges::find(lines,
                              "error refusing the update package: the package is signed as \"varlo-desktop "
                              "0.3.0 linux-x86_64\", not as the offered version 9.9.9"),
            lines.end())
      << logged.text();
}

TEST_F(UpdateFlowTest, ADownloadedPackageIsMatchedWithItsOfferAgainBeforeItIsInstalled) {
  // Stored under another version than it was signed for, as no download stores it: the install still refuses.
  pending->store_downloaded(
      {{.version = "0.5.0", .signature = signature}, std::vector<std::uint8_t>(package.begin(), package.end())});
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message,
            "The update could not be installed: the package is signed as \"varlo-desktop 0.4.0 linux-x86_64\", not as "
            "the offered version 0.5.0");
  EXPECT_TRUE(starts.starts().empty());
}

TEST_F(UpdateFlowTest, ManifestTextCannotForgeALogLine) {
  testing::LogCapture logged({core::log::UPDATER_TARGET});
  // A package address with a line break and a terminal control, and a signed comment with a control of its own.
  const std::string forged = "\\n2026-01-01T00:00:00 [error] forged\\u001b[2J";
  offer("0.4.0", "/package.tar.gz" + forged, signature);
  ASSERT_TRUE(check());
  // The download of that URL must fail; what matters is how the URL appears in the log.
  EXPECT_FALSE(download());
  const fs::path file = home.root() / "signed.tar.gz";
  write_file(file, package);
  offer("0.4.0", "/package.tar.gz", testing::sign_file(file, "test", false, "varlo-desktop\x1b[2J 0.4.0"));
  ASSERT_TRUE(check());
  auto refused = download();
  ASSERT_FALSE(refused);
  // The returned error keeps the raw control, while the log below must show it escaped.
  EXPECT_NE(refused.error().message.find("\x1b[2J"), std::string::npos) << "the answer carries the comment as signed";

  const auto lines = logged.lines();
  // Exactly three updater lines; the middle one is not pinned.
  ASSERT_EQ(lines.size(), 3u) << logged.text();
  // The log escapes the newline as \n and ESC as \x1b, so the forged text stays on the warning's
  // own line.
  EXPECT_EQ(lines[0], "warning the update download URL " + server.url("/package.tar.gz") +
                          "\\n2026-01-01T00:00:00 [error] forged\\x1b[2J does not use https; its signature is "
                          "checked all the same");
  EXPECT_EQ(lines[2],
            "error refusing the update package: the package is signed as \"varlo-desktop\\x1b[2J 0.4.0\", not as the "
            "offered version 0.4.0");
}

TEST_F(UpdateFlowTest, DownloadWithNothingFoundOrWhileAnotherRunsAnswersNull) {
  // With nothing found, download answers null rather than failing.
  EXPECT_EQ(download().value(), std::nullopt);
  pending->store_available(Update{.version = "0.4.0", .url = server.url("/package.tar.gz"), .signature = signature});
  // With a download already begun, a second one answers null, leaves the flag set and fetches
  // nothing.
  ASSERT_TRUE(pending->begin_download());
  EXPECT_EQ(download().value(), std::nullopt);
  EXPECT_TRUE(pending->downloading()) << "the running download keeps its flag";
  EXPECT_EQ(package_requests(), 0u);
}

TEST_F(UpdateFlowTest, ACopyNotInstalledFromThePackageDownloadsNothing) {
  // An empty root makes the copy count as not installed from the package.
  use_environment({});
  offer("0.4.0", "/package.tar.gz", signature);
  ASSERT_TRUE(check()) << "it checks as usual";
  // Both download and install refuse with NOT_PACKAGED before any package request, while the check
  // above still ran.
  const std::string refusal = "The update could not be downloaded: " + std::string(NOT_PACKAGED);
  auto downloaded = download();
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), TunnelError::with_code(ErrorCode::Network, refusal));
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), TunnelError::with_code(ErrorCode::Network, refusal));
  EXPECT_EQ(package_requests(), 0u);
  EXPECT_FALSE(pending->downloading());
}

TEST_F(UpdateFlowTest, InstallDownloadsWithProgressThenStartsTheInstallerAndExits) {
  offer("0.4.0", "/package.tar.gz", signature);
  ASSERT_TRUE(check());
  fake.trace.clear();
  auto future =
      asio::co_spawn(runtime.executor(),
                     install_update(fake.shell(), pending, environment, {.shutdown = [this]() -> asio::awaitable<void> {
                                      fake.trace.record("daemon.shutdown");
                                      co_return;
                                    }}),
                     asio::use_future);
  // The command never answers once the installer runs; the app's exit is what it leaves behind.
  for (int i = 0; i < 3000 && starts.starts().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(starts.starts().size(), 1u);
  // Then waits for all four trace entries: two progress events, the shutdown and the exit.
  for (int i = 0; i < 3000 && fake.trace.entries().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Where the step's event falls depends on how the bytes happen to arrive (the counter's own table pins its rule):
  // one event once 262,144 bytes are in, one at the total, then the daemon's shutdown and the exit.
  const auto entries = fake.trace.entries();
  ASSERT_EQ(entries.size(), 4u) << ::testing::PrintToString(entries);
  const std::string progress = R"(windows.emit_to_all update-progress {"downloaded":)";
  ASSERT_TRUE(entries[0].starts_with(progress)) << entries[0];
  // stoull stops at the comma that follows the number, giving the count of the step event.
  const auto step = std::stoull(entries[0].substr(progress.size()));
  EXPECT_GE(step, 262144u);
  EXPECT_LT(step, 300000u);
  EXPECT_EQ(entries, (Lines{progress + std::to_string(step) + R"(,"total":300000})",
                            progress + R"(300000,"total":300000})", "daemon.shutdown", "app.exit 0"}));
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  const auto start = starts.starts().front();
  EXPECT_EQ(start.program, home.root() / "root/versions/0.3.0/bin/varlo-desktop-update");
  // The installer gets the written package, the signature, the root, the version and the process
  // id, and --start to launch the new version.
  ASSERT_EQ(start.arguments.size(), 11u);
  const fs::path written = start.arguments[1];
  EXPECT_EQ(start.arguments,
            (Lines{"--package", written.string(), "--signature", signature, "--root", (home.root() / "root").string(),
                   "--version", "0.4.0", "--pid", "4242", "--start"}));
  // The package is written in a fresh subdirectory of tmp, and that directory is open to its owner
  // only.
  EXPECT_EQ(written.parent_path().parent_path(), home.root() / "tmp");
  EXPECT_EQ(read_file(written), package);
  EXPECT_EQ(fs::status(written.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(pending->downloading());
  // Stops explicitly, because the spawned install never completes on its own.
  runtime.stop();
}

TEST_F(UpdateFlowTest, AFailedInstallPutsTheUpdateBack) {
  pending->store_downloaded({{.version = "0.4.0", .url = server.url("/package.tar.gz"), .signature = signature},
                             std::vector<std::uint8_t>(package.begin(), package.end())});
  // Makes the installer start fail with this system error text.
  starts.fail_with("No such file or directory");
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            TunnelError::with_code(ErrorCode::Network,
                                   "The update could not be installed: the installer could not be started: No such "
                                   "file or directory"));
  // A failed start rebuilds the tray with the restart item first and asks the daemon to retry,
  // keeping the downloaded update.
  EXPECT_EQ(fake.trace.entries(), (Lines{"tray.set_menu restart_update,-,open,-,quit", "daemon.retry"}));
  EXPECT_EQ(pending->downloaded_version(), "0.4.0");
  EXPECT_EQ(package_requests(), 0u) << "a downloaded update is installed without downloading";
  // The package written for the installer is removed even though the start failed.
  EXPECT_TRUE(fs::is_empty(home.root() / "tmp")) << "the written package is cleared away";
}

TEST_F(UpdateFlowTest, ABadPackageIsCheckedAgainBeforeItIsInstalled) {
  std::vector<std::uint8_t> changed(package.begin(), package.end());
  changed.back() ^= 1;
  // A stored package with one byte changed must fail the signature check at install time, before
  // anything is written or started.
  pending->store_downloaded({{.version = "0.4.0", .signature = signature}, changed});
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "The update could not be installed: The signature verification failed");
  EXPECT_TRUE(starts.starts().empty());
  EXPECT_TRUE(fs::is_empty(home.root() / "tmp"));
}

TEST_F(UpdateFlowTest, InstallWithNothingWaitingOrWhileDownloading) {
  auto installed = install();
  EXPECT_EQ(installed.error(),
            TunnelError::with_code(ErrorCode::NotFound, "No update is waiting. Varlo checks again in a few hours."));
  pending->store_available(Update{.version = "0.4.0"});
  ASSERT_TRUE(pending->begin_download());
  installed = install();
  // While a download runs, install fails with Usage and leaves the flag and the tray alone.
  EXPECT_EQ(installed.error(), TunnelError::with_code(ErrorCode::Usage, "Varlo is already downloading the update"));
  EXPECT_TRUE(pending->downloading());
  EXPECT_EQ(fake.trace.entries(), Lines{});
}

TEST_F(UpdateFlowTest, TheInstallOnExitLeavesTheNewVersionStoppedAndDropsAFailure) {
  pending->store_downloaded(
      {{.version = "0.4.0", .signature = signature}, std::vector<std::uint8_t>(package.begin(), package.end())});
  // Leaving the new version stopped drops --start, so the process id is the last argument.
  EXPECT_TRUE(install_pending_update(pending, *environment, AfterInstall::leave_stopped));
  ASSERT_EQ(starts.starts().size(), 1u);
  EXPECT_EQ(starts.starts()[0].arguments.back(), "4242") << "no --start";
  // The first install consumed the stored update, so a second call has nothing to install.
  EXPECT_FALSE(install_pending_update(pending, *environment, AfterInstall::leave_stopped)) << "nothing left";

  pending->store_downloaded({{.version = "0.4.0", .signature = signature}, {1, 2, 3}});
  // A package that fails verification on exit is refused and dropped rather than kept for the next
  // run.
  EXPECT_FALSE(install_pending_update(pending, *environment, AfterInstall::leave_stopped));
  EXPECT_EQ(pending->downloaded_info(), std::nullopt) << "a failed install on exit drops the update";
  EXPECT_EQ(starts.starts().size(), 1u);
}

TEST_F(UpdateFlowTest, RestartToUpdateExitsForTheInstallerOrRestarts) {
  auto shutdown = [this]() -> asio::awaitable<void> {
    fake.trace.record("daemon.shutdown");
    co_return;
  };
  // With nothing downloaded, restart only shuts the daemon down and restarts the app.
  run(restart_to_update(fake.shell(), pending, environment, shutdown));
  EXPECT_EQ(fake.trace.entries(), (Lines{"daemon.shutdown", "app.restart"}));

  fake.trace.clear();
  pending->store_downloaded(
      {{.version = "0.4.0", .signature = signature}, std::vector<std::uint8_t>(package.begin(), package.end())});
  // With a package stored, restart launches the installer with --start and exits instead of
  // restarting.
  run(restart_to_update(fake.shell(), pending, environment, shutdown));
  EXPECT_EQ(fake.trace.entries(), (Lines{"daemon.shutdown", "app.exit 0"}));
  ASSERT_EQ(starts.starts().size(), 1u);
  EXPECT_EQ(starts.starts()[0].arguments.back(), "--start");
}

}  // namespace
}  // namespace varlo::core::updater
