/*
 * Tests the Qt tray icon: the built-in status pictures, the context menu built from the shell's
 * menu description, how menu choices and icon activations reach the setup's callbacks, and changes
 * made from a worker thread. The fixture records every callback argument in its vectors, so a test
 * triggers actions or emits activated signals and then compares what was recorded. menu_lines
 * flattens the menu into text so a whole menu can be checked with one comparison.
 */
#include "qt/qt_tray.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <QMenu>
#include <QSystemTrayIcon>

#include "core/shell/init_shell.hpp"
#include "event_loop.hpp"

namespace varlo::qt {
namespace {

using namespace core::shell;
using testing::process_events_until;

TEST(QtTray, EachStatusHasItsBuiltInPicture) {
  for (auto status :
       {TrayStatus::NothingRunning, TrayStatus::Running, TrayStatus::NeedsAttention, TrayStatus::NotRunning}) {
    // Each of the four statuses must give a non-null 32 by 32 picture with transparency. Streaming
    // the status as an int names the one that failed.
    QPixmap picture = tray_picture(status);
    ASSERT_FALSE(picture.isNull()) << static_cast<int>(status);
    EXPECT_EQ(picture.size(), QSize(32, 32));
    EXPECT_TRUE(picture.hasAlphaChannel());
  }
  // Running and not running must differ in their pixels, not only in the pixmap objects.
  EXPECT_NE(tray_picture(TrayStatus::Running).toImage(), tray_picture(TrayStatus::NotRunning).toImage());
}

// The menu as text: items with their shortcut, "-" for a separator.
QStringList menu_lines(const QSystemTrayIcon& icon) {
  QStringList lines;
  for (QAction* action : icon.contextMenu()->actions()) {
    if (action->isSeparator()) {
      lines << "-";
      continue;
    }
    QString line = action->text();
    // The shortcut goes through QKeySequence::toString, so the quit entry reads "Quit ...
    // [Ctrl+Q]" here.
    if (!action->shortcut().isEmpty()) line += " [" + action->shortcut().toString() + "]";
    // A disabled entry gets its own mark, so a menu that only greys an item out still fails the
    // comparison.
    if (!action->isEnabled()) line += " (disabled)";
    lines << line;
  }
  return lines;
}

struct QtTrayTest : ::testing::Test {
  QtTray tray;
  std::vector<std::string> chosen;
  std::vector<TrayIconEvent> icon_events;

  void create() {
    // The icon starts as not running, with the menu for no pending update. The tests expect that
    // with menu_on_left_click false, a Trigger activation reaches on_icon_event.
    TrayIconSetup setup{.id = std::string(TRAY_ID),
                        .picture = TrayStatus::NotRunning,
                        .tooltip = std::string(tray_tooltip(TrayStatus::NotRunning)),
                        .menu = build_tray_menu(TrayUpdateState::none()),
                        .menu_on_left_click = false,
                        .on_menu_item = [this](std::string_view id) { chosen.emplace_back(id); },
                        .on_icon_event = [this](const TrayIconEvent& event) { icon_events.push_back(event); }};
    ASSERT_TRUE(tray.create(std::move(setup)));
  }
};

TEST_F(QtTrayTest, CreatesTheIconWithItsTooltipAndThreeEntryMenu) {
  EXPECT_FALSE(tray.exists());
  create();
  ASSERT_TRUE(tray.exists());
  EXPECT_EQ(tray.icon()->toolTip(), "Varlo: not running");
  EXPECT_EQ(menu_lines(*tray.icon()), (QStringList{"Open Varlo", "-", "Quit Varlo [Ctrl+Q]"}));
  EXPECT_TRUE(tray.icon()->contextMenu()->actions().back()->isShortcutVisibleInContextMenu());
  // A second create returns no value while an icon exists, even when its setup is empty.
  EXPECT_FALSE(tray.create({}).has_value()) << "one icon only";
}

TEST_F(QtTrayTest, MenuChoicesAndClicksReachTheHandlers) {
  create();
  // back() is the quit entry and front() the open entry. Ids are recorded in trigger order, so the
  // expected list is quit, then open.
  tray.icon()->contextMenu()->actions().back()->trigger();
  tray.icon()->contextMenu()->actions().front()->trigger();
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "open"}));

  // Trigger maps to a left-button release click, DoubleClick to a double click and Context to the
  // right button.
  emit tray.icon()->activated(QSystemTrayIcon::Trigger);
  emit tray.icon()->activated(QSystemTrayIcon::DoubleClick);
  emit tray.icon()->activated(QSystemTrayIcon::Context);
  ASSERT_EQ(icon_events.size(), 3u);
  EXPECT_EQ(icon_events[0].kind, TrayIconEvent::Kind::click);
  EXPECT_EQ(icon_events[0].button, TrayIconEvent::Button::left);
  EXPECT_EQ(icon_events[0].state, TrayIconEvent::ButtonState::up);
  EXPECT_EQ(icon_events[1].kind, TrayIconEvent::Kind::double_click);
  EXPECT_EQ(icon_events[2].button, TrayIconEvent::Button::right);
}

TEST_F(QtTrayTest, ChangesFromOtherThreadsArriveOnTheMainThreadInOrder) {
  create();
  // The setters run off the main thread and the test then waits on the main loop only for the last
  // tooltip. The final menu must be the 1.2.4 restart menu, not the 1.2.3 one, so the queued
  // changes have to apply in call order. The picture stays Running because set_picture is called
  // once.
  std::thread worker([this] {
    tray.set_menu(build_tray_menu(TrayUpdateState::available("1.2.3")));
    tray.set_tooltip("Varlo: running");
    tray.set_picture(TrayStatus::Running);
    tray.set_menu(build_tray_menu(TrayUpdateState::downloaded("1.2.4")));
    tray.set_tooltip("Varlo: needs attention");
  });
  worker.join();
  ASSERT_TRUE(process_events_until([&] { return tray.icon()->toolTip() == "Varlo: needs attention"; }));
  EXPECT_EQ(menu_lines(*tray.icon()),
            (QStringList{"Restart to Update (1.2.4)", "-", "Open Varlo", "-", "Quit Varlo [Ctrl+Q]"}));
  EXPECT_EQ(tray.icon()->icon().pixmap(32, 32).toImage(), tray_picture(TrayStatus::Running).toImage());
}

TEST(QtTrayAccelerator, CmdOrCtrlIsCtrlHere) {
  // CmdOrCtrl becomes Ctrl, and other modifiers such as Shift pass through unchanged.
  EXPECT_EQ(accelerator_text("CmdOrCtrl+Q"), "Ctrl+Q");
  EXPECT_EQ(accelerator_text("Shift+F1"), "Shift+F1");
}

}  // namespace
}  // namespace varlo::qt
