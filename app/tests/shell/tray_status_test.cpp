/*
 * Checks the tray status. It covers the four TrayStatus values with their numbers and tooltips,
 * and how tray_status_for picks a status from the daemon connection and the sites' activity. It
 * also checks that set_tray_status does nothing without a tray icon and otherwise sets the
 * picture, then the tooltip, on every call, even when the status repeats.
 */
#include "core/shell/tray_status.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "support/fake_shell.hpp"

namespace varlo::core::shell {
namespace {

using testing::FakeShell;

TEST(TrayTooltip, EachStatusHasItsNumberAndText) {
  struct Case {
    TrayStatus status;
    int number;
    std::string_view tooltip;
  };
  for (const auto& c :
       {Case{TrayStatus::NothingRunning, 0, "Varlo: nothing running"}, Case{TrayStatus::Running, 1, "Varlo: running"},
        Case{TrayStatus::NeedsAttention, 2, "Varlo: needs attention"},
        Case{TrayStatus::NotRunning, 3, "Varlo: not running"}}) {
    // std::to_underlying exposes the enum's numeric values, so reordering the enumerators fails
    // this check.
    EXPECT_EQ(std::to_underlying(c.status), c.number);
    EXPECT_EQ(tray_tooltip(c.status), c.tooltip);
  }
}

TEST(TrayStatusFor, FollowsTheConnectionAndTheSites) {
  using enum SiteActivity;
  struct Case {
    const char* name;
    bool connected;
    SiteActivityMap sites;
    TrayStatus expected;
  };
  // The cases fix a precedence. No connection gives NotRunning whatever the sites; then any
  // NeedsAttention site outranks Running ones; and only idle sites or none give NothingRunning.
  const Case cases[] = {
      {"down, whatever the sites", false, {{"a", NeedsAttention}, {"b", Running}}, TrayStatus::NotRunning},
      {"down, no sites", false, {}, TrayStatus::NotRunning},
      {"connected, no sites", true, {}, TrayStatus::NothingRunning},
      {"connected, idle sites only", true, {{"a", Idle}, {"b", Idle}}, TrayStatus::NothingRunning},
      {"connected, one running", true, {{"a", Idle}, {"b", Running}}, TrayStatus::Running},
      {"connected, running and attention", true, {{"a", Running}, {"b", NeedsAttention}}, TrayStatus::NeedsAttention},
      {"connected, attention only", true, {{"a", NeedsAttention}}, TrayStatus::NeedsAttention},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tray_status_for(c.connected, c.sites), c.expected) << c.name;
}

TEST(SetTrayStatus, DoesNothingBeforeTheIconExists) {
  FakeShell fake;
  set_tray_status(fake.shell(), TrayStatus::Running);
  // Without a tray icon there is nothing to update, so no call reaches the shell.
  EXPECT_TRUE(fake.trace.entries().empty());
}

TEST(SetTrayStatus, SetsPictureThenTooltipEveryTime) {
  FakeShell fake;
  fake.create_tray_icon();

  set_tray_status(fake.shell(), TrayStatus::NeedsAttention);
  set_tray_status(fake.shell(), TrayStatus::NeedsAttention);
  set_tray_status(fake.shell(), TrayStatus::NothingRunning);

  // The repeated NeedsAttention appears twice in full, so set_tray_status keeps no memory of the
  // last status it set.
  EXPECT_EQ(fake.trace.entries(), (std::vector<std::string>{
                                      "tray.set_picture NeedsAttention",
                                      "tray.set_tooltip Varlo: needs attention",
                                      "tray.set_picture NeedsAttention",
                                      "tray.set_tooltip Varlo: needs attention",
                                      "tray.set_picture NothingRunning",
                                      "tray.set_tooltip Varlo: nothing running",
                                  }));
}

}  // namespace
}  // namespace varlo::core::shell
