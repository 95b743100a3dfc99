/*
 * Checks the tray menu built from the update state and how clicks on its items are handled.
 * FakeUpdates plays the updater's two version slots and logs each read, so the tests can prove
 * that tray_update_state reads the downloaded slot first and the found slot only when nothing is
 * downloaded. build_tray_menu turns that state into items, and rebuild_tray_menu pushes the menu
 * to an existing tray icon. handle_tray_menu_event maps item ids to window actions, events or the
 * given TrayMenuActions callbacks.
 */
#include "core/shell/tray_menu.hpp"

#include <gtest/gtest.h>

#include "support/fake_shell.hpp"

namespace varlo::core::shell {
namespace {

using testing::FakeShell;
using Lines = std::vector<std::string>;

// The update state as the updater's shared state would hold it; notes which slots were read.
struct FakeUpdates final : UpdateVersions {
  std::optional<std::string> found;
  std::optional<std::string> downloaded;
  // Mutable because the overridden getters are const yet must still log which slot they read.
  mutable std::vector<std::string> reads;

  std::optional<std::string> downloaded_version() const override {
    reads.push_back("downloaded");
    return downloaded;
  }
  std::optional<std::string> found_version() const override {
    reads.push_back("found");
    return found;
  }
};

const TrayMenuItem OPEN{"open", "Open Varlo", std::nullopt};
const TrayMenuItem QUIT{"quit", "Quit Varlo", "CmdOrCtrl+Q"};

TEST(BuildTrayMenu, HasThreeEntriesWithoutAndFiveWithAnUpdate) {
  struct Case {
    TrayUpdateState state;
    TrayMenu expected;
  };
  // The update entry and a separator go in front of the same three plain entries: three entries
  // without an update, five with one.
  const Case cases[] = {
      {TrayUpdateState::none(), {OPEN, TrayMenuSeparator{}, QUIT}},
      {TrayUpdateState::available("1.4.0"),
       {TrayMenuItem{"update", "Update to 1.4.0\xE2\x80\xA6", std::nullopt}, TrayMenuSeparator{}, OPEN,
        TrayMenuSeparator{}, QUIT}},
      {TrayUpdateState::downloaded("2.0.0-beta.1"),
       {TrayMenuItem{"restart_update", "Restart to Update (2.0.0-beta.1)", std::nullopt}, TrayMenuSeparator{}, OPEN,
        TrayMenuSeparator{}, QUIT}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_tray_menu(c.state), c.expected) << c.state.version;
}

TEST(TrayUpdateStateOf, PrefersTheDownloadAndReadsTheFoundSlotOnlyWithoutOne) {
  struct Case {
    std::optional<std::string> found;
    std::optional<std::string> downloaded;
    TrayUpdateState expected;
    std::vector<std::string> reads;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, TrayUpdateState::none(), {"downloaded", "found"}},
      {"1.1.0", std::nullopt, TrayUpdateState::available("1.1.0"), {"downloaded", "found"}},
      {std::nullopt, "1.2.0", TrayUpdateState::downloaded("1.2.0"), {"downloaded"}},
      {"1.3.0", "1.2.0", TrayUpdateState::downloaded("1.2.0"), {"downloaded"}},
  };
  for (const auto& c : cases) {
    FakeUpdates updates;
    updates.found = c.found;
    updates.downloaded = c.downloaded;
    EXPECT_EQ(tray_update_state(updates), c.expected);
    // Checking the reads as well as the result shows that a download short-circuits: with 1.3.0
    // found and 1.2.0 downloaded, only the downloaded slot is read and 1.2.0 wins.
    EXPECT_EQ(updates.reads, c.reads);
  }
}

TEST(RebuildTrayMenu, DoesNothingBeforeTheIconExists) {
  FakeShell fake;
  FakeUpdates updates;
  updates.found = "1.1.0";
  rebuild_tray_menu(fake.shell(), updates);
  EXPECT_TRUE(fake.trace.entries().empty());
  // No read at all means the icon is checked before the update slots are consulted.
  EXPECT_TRUE(updates.reads.empty());
}

TEST(RebuildTrayMenu, ShowsTheDownloadThenTheFoundUpdateAfterDiscarding) {
  FakeShell fake;
  fake.create_tray_icon();
  FakeUpdates updates;
  updates.found = "1.3.0";
  updates.downloaded = "1.2.0";

  rebuild_tray_menu(fake.shell(), updates);
  EXPECT_EQ(fake.tray.menu(), build_tray_menu(TrayUpdateState::downloaded("1.2.0")));
  updates.downloaded.reset();
  rebuild_tray_menu(fake.shell(), updates);
  EXPECT_EQ(fake.tray.menu(), build_tray_menu(TrayUpdateState::available("1.3.0")));
  updates.found.reset();
  rebuild_tray_menu(fake.shell(), updates);

  // Each trace line lists the menu's ids in order, with a dash for each separator. Clearing the
  // download falls back to the found update, and clearing both leaves the plain three-entry menu.
  EXPECT_EQ(fake.trace.entries(), (Lines{"tray.set_menu restart_update,-,open,-,quit",
                                         "tray.set_menu update,-,open,-,quit", "tray.set_menu open,-,quit"}));
}

TEST(HandleTrayMenuEvent, ActsOnEachItem) {
  const Lines bring_main_forward = {"windows.unminimize main", "windows.show main", "windows.focus main"};
  auto plus = [](Lines lines, const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  struct Case {
    std::string id;
    std::optional<std::string> found;
    Lines expected;
  };
  // Ids are matched exactly: "Open" and an unknown id both leave an empty trace.
  const Case cases[] = {
      {"open", std::nullopt, bring_main_forward},
      {"update", "1.4.0", plus(bring_main_forward, {R"(windows.emit_to_all update-requested {"version":"1.4.0"})"})},
      {"update", std::nullopt, {}},  // the found update was cleared meanwhile: not even the window comes forward
      {"quit", std::nullopt, {"task quit"}},
      {"restart_update", "1.4.0", {"task restart_update"}},
      {"Open", std::nullopt, {}},
      {"settings", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    FakeShell fake;
    fake.mount_page_events();
    // The main window starts hidden, so the open and update cases must bring it forward.
    fake.windows.add("main", false);
    FakeUpdates updates;
    updates.found = c.found;
    // Quit and restart_update go to these callbacks, which only record, so the trace shows those
    // ids start their task and do nothing else.
    TrayMenuActions actions{[&] { fake.trace.record("task quit"); }, [&] { fake.trace.record("task restart_update"); }};
    handle_tray_menu_event(fake.shell(), c.id, updates, actions);
    EXPECT_EQ(fake.trace.entries(), c.expected) << c.id;
  }
}

}  // namespace
}  // namespace varlo::core::shell
