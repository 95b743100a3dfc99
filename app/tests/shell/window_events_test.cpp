/*
 * Checks how window and tray icon events drive the main window and the menubar popover.
 * handle_window_event hides main instead of closing it, and hides the popover when it loses the
 * focus. That hide stamps the fake's popover_guard, so a tray click within 250 ms does not reopen
 * the popover. handle_tray_icon_event stores the icon rectangle in tray_anchor on every event but
 * toggles the popover only on a left-button release, placing it beside the icon or the pointer
 * inside the screen's work area. present_main_window and on_second_instance bring main forward and
 * hide the popover.
 */
#include "core/shell/window_events.hpp"

#include <gtest/gtest.h>

#include "support/fake_shell.hpp"

namespace varlo::core::shell {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using Lines = std::vector<std::string>;

// The popover's width and height; half the width, 180, is subtracted from the icon's centre when
// placing it.
const Size POPOVER_SIZE{360, 480};
// A 1920-wide area starting 24 below the top, as under a top panel, so a popover placed at the top
// gets y 24.
const Rect WORK_AREA{0, 24, 1920, 1056};
// Centre at 912,12, so the popover lands at x 912 minus 180, which is 732.
const Rect TRAY_ICON{900, 0, 24, 24};

TrayIconEvent left_release(std::optional<Rect> icon = TRAY_ICON) {
  return {TrayIconEvent::Kind::click, TrayIconEvent::Button::left, TrayIconEvent::ButtonState::up, icon};
}

// Both windows as configured: the main window shown, the popover hidden; one screen with a top panel.
struct WindowEventsTest : ::testing::Test {
  FakeShell fake;
  WindowEventsTest() {
    fake.mount_page_events();
    fake.windows.add("main", true);
    fake.windows.add("menubar", false, POPOVER_SIZE);
    fake.windows.set_work_area(WORK_AREA);
  }
  void open_popover() {
    fake.windows.show("menubar");
    // Clearing the trace drops the show, so each test sees only what its own calls caused.
    fake.trace.clear();
  }
};

TEST_F(WindowEventsTest, ClosingTheMainWindowOnlyHidesIt) {
  // prevent means the close is refused: the window stays alive, only hidden.
  EXPECT_EQ(handle_window_event(fake.shell(), "main", WindowEvent::close_requested), CloseDecision::prevent);
  EXPECT_EQ(fake.trace.entries(), Lines{"windows.hide main"});
  EXPECT_FALSE(fake.windows.is_visible("main"));
}

TEST_F(WindowEventsTest, OtherWindowEventsPass) {
  open_popover();
  struct Case {
    std::string label;
    WindowEvent event;
  };
  const Case cases[] = {
      {"menubar", WindowEvent::close_requested},
      {"main", WindowEvent::other},
      {"menubar", WindowEvent::other},
      {"settings", WindowEvent::close_requested},
  };
  for (const auto& c : cases)
    EXPECT_EQ(handle_window_event(fake.shell(), c.label, c.event), CloseDecision::allow);
  EXPECT_TRUE(fake.trace.entries().empty());
  // None of these events stamps the guard, so a tray click that follows would still act.
  EXPECT_FALSE(fake.popover_guard.blocks(fake.clock.now()));
}

TEST_F(WindowEventsTest, ThePopoverHidesWhenItLosesTheFocusAndStamps) {
  open_popover();
  EXPECT_EQ(handle_window_event(fake.shell(), "menubar", WindowEvent::focus_lost), CloseDecision::allow);
  EXPECT_EQ(fake.trace.entries(), (Lines{"windows.emit_to menubar window-focus false", "windows.hide menubar"}));
  // The guard blocks right after the hide, at the same clock reading.
  EXPECT_TRUE(fake.popover_guard.blocks(fake.clock.now()));
}

TEST_F(WindowEventsTest, AHiddenPopoverLosingTheFocusOnlyTellsItsPage) {
  handle_window_event(fake.shell(), "menubar", WindowEvent::focus_lost);
  EXPECT_EQ(fake.trace.entries(), Lines{"windows.emit_to menubar window-focus false"});
  // Nothing was visible to hide, so the guard stays unstamped.
  EXPECT_FALSE(fake.popover_guard.blocks(fake.clock.now()));
}

TEST_F(WindowEventsTest, EachWindowHearsOfItsOwnFocusChangesAlone) {
  open_popover();
  struct Case {
    std::string label;
    WindowEvent event;
    Lines trace;
  };
  const Case cases[] = {
      {"menubar", WindowEvent::focus_gained, {"windows.emit_to menubar window-focus true"}},
      {"main", WindowEvent::focus_gained, {"windows.emit_to main window-focus true"}},
      {"main", WindowEvent::focus_lost, {"windows.emit_to main window-focus false"}},
  };
  for (const auto& c : cases) {
    fake.trace.clear();
    EXPECT_EQ(handle_window_event(fake.shell(), c.label, c.event), CloseDecision::allow) << c.label;
    EXPECT_EQ(fake.trace.entries(), c.trace) << c.label;
  }
  // Gaining the focus neither hides nor stamps: the popover stays open.
  EXPECT_TRUE(fake.windows.is_visible("menubar"));
  EXPECT_FALSE(fake.popover_guard.blocks(fake.clock.now()));
}

TEST_F(WindowEventsTest, TheClickThatTookTheFocusDoesNotReopenThePopover) {
  open_popover();
  handle_window_event(fake.shell(), "menubar", WindowEvent::focus_lost);
  // At 249 ms after the hide the guard still blocks, so the release that took the focus is ignored
  // and the popover stays hidden.
  fake.clock.advance(249ms);
  handle_tray_icon_event(fake.shell(), left_release());
  EXPECT_EQ(fake.trace.entries(), (Lines{"windows.emit_to menubar window-focus false", "windows.hide menubar"}));
  EXPECT_FALSE(fake.windows.is_visible("menubar"));
}

TEST_F(WindowEventsTest, AClickAQuarterSecondLaterOpensItBesideTheIcon) {
  open_popover();
  handle_window_event(fake.shell(), "menubar", WindowEvent::focus_lost);
  // At 250 ms the guard no longer blocks, so the popover is moved to 732,24, shown and focused.
  fake.clock.advance(250ms);
  handle_tray_icon_event(fake.shell(), left_release());
  EXPECT_EQ(fake.trace.entries(),
            (Lines{"windows.emit_to menubar window-focus false", "windows.hide menubar",
                   "windows.move_to menubar 732,24", "windows.show menubar", "windows.focus menubar"}));
  // The work area was looked up at the icon's centre, 912,12.
  EXPECT_EQ(fake.windows.last_work_area_question(), TRAY_ICON.centre());
}

TEST_F(WindowEventsTest, AClickOnAnOpenPopoverHidesIt) {
  open_popover();
  handle_tray_icon_event(fake.shell(), left_release());
  EXPECT_EQ(fake.trace.entries(), Lines{"windows.hide menubar"});
  // Hiding through the tray stamps the guard just as losing the focus does.
  EXPECT_TRUE(fake.popover_guard.blocks(fake.clock.now()));
}

TEST_F(WindowEventsTest, WithoutAKnownIconThePopoverOpensTopRight) {
  handle_tray_icon_event(fake.shell(), left_release(std::nullopt));
  // With no rectangle the popover goes to the work area's top right: x is 1920 minus 360, which is
  // 1560, and y is the area's top, 24.
  EXPECT_EQ(fake.trace.entries(),
            (Lines{"windows.move_to menubar 1560,24", "windows.show menubar", "windows.focus menubar"}));
  // No point was given to look the work area up at.
  EXPECT_EQ(fake.windows.last_work_area_question(), std::nullopt);
}

TEST_F(WindowEventsTest, TheIconFromAnEarlierEventPlacesThePopover) {
  handle_tray_icon_event(fake.shell(), {TrayIconEvent::Kind::move, TrayIconEvent::Button::left,
                                        TrayIconEvent::ButtonState::up, Rect{1000, 1040, 40, 40}});
  // The earlier move event's rectangle, centre 1020,1060, stays as the anchor. In this 1040-high
  // area the popover sits at x 1020 minus 180, which is 840, and y 1040 minus 480, which is 560,
  // against the bottom edge.
  fake.windows.set_work_area(Rect{0, 0, 1920, 1040});
  handle_tray_icon_event(fake.shell(), left_release(std::nullopt));
  EXPECT_EQ(fake.trace.entries(),
            (Lines{"windows.move_to menubar 840,560", "windows.show menubar", "windows.focus menubar"}));
}

TEST_F(WindowEventsTest, WithoutTheIconsRectangleThePointerStandsForTheIcon) {
  struct Case {
    const char* what;
    Rect work_area;
    std::optional<Rect> icon;
    Point pointer;
    std::string moved;
  };
  // Worked numbers: pointer x 1800 minus 180 is 1620, pulled back to 1560 so the 360-wide popover
  // fits; pointer x 960 gives 780, and the bottom panel puts y at 1040 minus 480, which is 560;
  // pointer x 20 gives minus 160, pulled to the area's left edge 0.
  const Case cases[] = {
      // A StatusNotifierItem host reports no rectangle: below a top panel, above a bottom one, inside the area.
      {"top panel", Rect{0, 24, 1920, 1056}, std::nullopt, Point{1800, 12}, "windows.move_to menubar 1560,24"},
      {"bottom panel", Rect{0, 0, 1920, 1040}, std::nullopt, Point{960, 1060}, "windows.move_to menubar 780,560"},
      {"panel at the top left", Rect{0, 30, 1280, 770}, std::nullopt, Point{20, 15}, "windows.move_to menubar 0,30"},
      // The rectangle, when the host tells it, wins over the pointer.
      {"rectangle known", WORK_AREA, TRAY_ICON, Point{5, 5}, "windows.move_to menubar 732,24"},
  };
  for (const auto& c : cases) {
    // A fresh fake per case has no main window and no mounted events, so each trace holds only the
    // move, show and focus.
    FakeShell fresh;
    fresh.windows.add("menubar", false, POPOVER_SIZE);
    fresh.windows.set_work_area(c.work_area);
    TrayIconEvent click = left_release(c.icon);
    // The pointer is set alongside the icon, so the last case shows the rectangle is preferred.
    click.pointer = c.pointer;
    handle_tray_icon_event(fresh.shell(), click);
    EXPECT_EQ(fresh.trace.entries(), (Lines{c.moved, "windows.show menubar", "windows.focus menubar"})) << c.what;
  }
}

TEST_F(WindowEventsTest, WithoutAScreenThePopoverOpensWhereItWas) {
  // With no work area there is nothing to place against, so the move is skipped and the popover
  // opens at its last position.
  fake.windows.set_work_area(std::nullopt);
  handle_tray_icon_event(fake.shell(), left_release());
  EXPECT_EQ(fake.trace.entries(), (Lines{"windows.show menubar", "windows.focus menubar"}));
}

TEST_F(WindowEventsTest, OnlyALeftReleaseTogglesButEveryEventMovesTheAnchor) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::ButtonState;
  const TrayIconEvent events[] = {
      {K::click, B::right, S::up, Rect{1, 0, 24, 24}},  {K::click, B::middle, S::up, Rect{2, 0, 24, 24}},
      {K::click, B::left, S::down, Rect{3, 0, 24, 24}}, {K::double_click, B::left, S::up, Rect{4, 0, 24, 24}},
      {K::enter, B::left, S::up, Rect{5, 0, 24, 24}},   {K::move, B::left, S::up, Rect{6, 0, 24, 24}},
      {K::leave, B::left, S::up, Rect{7, 0, 24, 24}},
  };
  for (const auto& event : events) {
    handle_tray_icon_event(fake.shell(), event);
    // Each kind of event, whatever the button or state, replaces the anchor with its rectangle.
    EXPECT_EQ(fake.tray_anchor.last(), event.icon_rect);
  }
  EXPECT_TRUE(fake.trace.entries().empty());
}

TEST_F(WindowEventsTest, WithoutAPopoverWindowATrayClickDoesNothing) {
  FakeShell bare;
  // The bare fake has no menubar window, so the release leaves no trace.
  handle_tray_icon_event(bare.shell(), left_release());
  EXPECT_TRUE(bare.trace.entries().empty());
}

TEST_F(WindowEventsTest, PresentingTheMainWindowHidesThePopoverAndNavigates) {
  open_popover();
  present_main_window(fake.shell(), "/sites/abc");
  // The popover is hidden after main comes forward and before the route is sent, and that hide
  // stamps the guard.
  EXPECT_EQ(fake.trace.entries(),
            (Lines{"windows.unminimize main", "windows.show main", "windows.focus main", "windows.hide menubar",
                   R"(windows.emit_to main navigate {"to":"/sites/abc"})"}));
  EXPECT_TRUE(fake.popover_guard.blocks(fake.clock.now()));
}

TEST_F(WindowEventsTest, PresentingWithoutARouteOnlyBringsTheMainWindowForward) {
  fake.windows.hide("main");
  fake.trace.clear();
  present_main_window(fake.shell(), std::nullopt);
  EXPECT_EQ(fake.trace.entries(), (Lines{"windows.unminimize main", "windows.show main", "windows.focus main"}));
  EXPECT_TRUE(fake.windows.is_visible("main"));
  // The popover was already hidden, so nothing stamps the guard.
  EXPECT_FALSE(fake.popover_guard.blocks(fake.clock.now()));
}

TEST_F(WindowEventsTest, TheRouteIsSentEvenWithoutAMainWindow) {
  FakeShell bare;
  bare.mount_page_events();
  present_main_window(bare.shell(), "/settings");
  // Without a main window the bring-forward calls leave no trace, but the navigate event is still
  // emitted to main.
  EXPECT_EQ(bare.trace.entries(), Lines{R"(windows.emit_to main navigate {"to":"/settings"})"});
}

TEST_F(WindowEventsTest, ASecondLaunchBringsTheMainWindowForwardWhateverItsArguments) {
  fake.windows.hide("main");
  open_popover();
  const std::string arguments[] = {"/opt/varlo/varlo-desktop", "--hidden"};
  // The arguments and the working directory are ignored: even --hidden brings main forward.
  on_second_instance(fake.shell(), arguments, "/home/someone");
  EXPECT_EQ(fake.trace.entries(),
            (Lines{"windows.unminimize main", "windows.show main", "windows.focus main", "windows.hide menubar"}));
}

}  // namespace
}  // namespace varlo::core::shell
