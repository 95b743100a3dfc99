/*
 * Runs init_shell against a FakeShell, whose tray and windows record each call in a trace. The
 * tests check the tray it sets up, how tray input reaches the two handlers, and when the main
 * window is hidden.
 */
#include "core/shell/init_shell.hpp"

#include <gtest/gtest.h>

#include "support/fake_shell.hpp"

namespace varlo::core::shell {
namespace {

using testing::FakeShell;
using Lines = std::vector<std::string>;

TEST(InitShell, CreatesTheNotRunningIconWithTheMenuOnRightClickOnly) {
  FakeShell fake;
  Lines chosen;
  int icon_events = 0;
  TrayHandlers handlers{[&](std::string_view id) { chosen.emplace_back(id); },
                        [&](const TrayIconEvent&) { ++icon_events; }};

  ASSERT_TRUE(init_shell(fake.shell(), Lines{"/opt/varlo/varlo-desktop"}, handlers));

  auto setup = fake.tray.setup();
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->id, "varlo");
  EXPECT_EQ(setup->picture, TrayStatus::NotRunning);
  EXPECT_EQ(setup->tooltip, "Varlo: not running");
  EXPECT_EQ(setup->menu, build_tray_menu(TrayUpdateState::none()));
  EXPECT_FALSE(setup->menu_on_left_click);
  // choose passes a menu item id to the first handler and send passes an icon event to the second.
  // Each reaches only its own handler.
  fake.tray.choose("quit");
  fake.tray.send({});
  EXPECT_EQ(chosen, Lines{"quit"});
  EXPECT_EQ(icon_events, 1);
  EXPECT_EQ(fake.trace.entries(), Lines{"tray.create varlo"});
}

TEST(InitShell, HidesTheMainWindowOnlyForTheExactHiddenArgument) {
  struct Case {
    Lines arguments;
    bool main_exists;
    bool hides;
  };
  // Hiding needs the exact string "--hidden" anywhere in the list, first entry included, and an
  // existing "main" window. A capital letter, a "=1" suffix or a leading space all fail. With no
  // main window, no "windows.hide" is traced.
  const Case cases[] = {
      {{"/opt/varlo/varlo-desktop", "--hidden"}, true, true},
      {{"/opt/varlo/varlo-desktop", "--verbose", "--hidden", "x"}, true, true},
      {{"--hidden"}, true, true},  // the program path counts too
      {{"/opt/varlo/varlo-desktop"}, true, false},
      {{"/opt/varlo/varlo-desktop", "--Hidden"}, true, false},
      {{"/opt/varlo/varlo-desktop", "--hidden=1"}, true, false},
      {{"/opt/varlo/varlo-desktop", " --hidden"}, true, false},
      {{"/opt/varlo/varlo-desktop", "--hidden"}, false, false},
  };
  for (const auto& c : cases) {
    FakeShell fake;
    if (c.main_exists) fake.windows.add("main", true);
    ASSERT_TRUE(init_shell(fake.shell(), c.arguments, {}));
    Lines expected{"tray.create varlo"};
    if (c.hides) expected.push_back("windows.hide main");
    EXPECT_EQ(fake.trace.entries(), expected) << ::testing::PrintToString(c.arguments);
  }
}

TEST(InitShell, AnswersTheTrayFailureAndLeavesTheWindowAlone) {
  FakeShell fake;
  fake.windows.add("main", true);
  fake.tray.fail_create_with("no picture");

  // Nothing is hidden despite "--hidden", so the tray is created before any window is touched. The
  // tray's error comes back unchanged.
  auto result = init_shell(fake.shell(), Lines{"varlo-desktop", "--hidden"}, {});

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no picture");
  EXPECT_EQ(fake.trace.entries(), Lines{"tray.create varlo"});
  EXPECT_FALSE(fake.tray.exists());
}

}  // namespace
}  // namespace varlo::core::shell
