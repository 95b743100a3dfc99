/*
 * Tests for relaying daemon events into the app. They cover the tray activity of each site status,
 * which sites count as down, and building both per-site maps from a site list. `relay_event` must
 * keep the tray, the down notifications and the page events in step with each event. The relay
 * task is then run against a fake daemon, covering undecodable items, a failed subscription,
 * stopping and a closed connection.
 */
#include "core/daemon/relay.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "daemon/daemon_fixture.hpp"
#include "support/fake_shell.hpp"

namespace varlo::core::daemon {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeShell;
using testing::site;
using testing::site_changed;
using Lines = std::vector<std::string>;
using varlo_rpc::Event;
using varlo_rpc::Site;
using enum varlo_rpc::SiteStatus;

TEST(SiteActivityOf, ClassesEveryStatus) {
  using Activity = shell::SiteActivity;
  // Starting and Stopped are idle, while AppNotRunning, Failed and RateLimited need attention.
  const std::pair<varlo_rpc::SiteStatus, Activity> cases[] = {
      {Starting, Activity::Idle},         {Running, Activity::Running},
      {Stopped, Activity::Idle},          {AppNotRunning, Activity::NeedsAttention},
      {Failed, Activity::NeedsAttention}, {RateLimited, Activity::NeedsAttention},
  };
  for (const auto& [status, activity] : cases)
    EXPECT_EQ(site_activity_of(status), activity) << static_cast<int>(status);
}

TEST(IsSiteDown, OnlyEnabledSitesThatFailedOrWhoseAppIsNotRunning) {
  struct Case {
    varlo_rpc::SiteStatus status;
    bool enabled;
    bool down;
  };
  // Down needs both an enabled site and a Failed or AppNotRunning status; RateLimited needs
  // attention but never counts as down.
  for (const auto& c : {Case{AppNotRunning, true, true}, Case{Failed, true, true}, Case{Failed, false, false},
                        Case{AppNotRunning, false, false}, Case{RateLimited, true, false}, Case{Starting, true, false},
                        Case{Stopped, true, false}, Case{Running, true, false}})
    EXPECT_EQ(is_site_down(site("a", c.status, c.enabled)), c.down)
        << static_cast<int>(c.status) << " enabled=" << c.enabled;
}

TEST(BuildSiteMaps, OneEntryPerIdAndTheLaterSiteWins) {
  // The later "a" (AppNotRunning) replaces the earlier Running one. Disabled "c" still needs
  // attention in the activity map but is not down.
  const std::vector<Site> sites = {site("a", Running), site("b", Failed), site("a", AppNotRunning),
                                   site("c", Failed, false)};
  const auto attention = shell::SiteActivity::NeedsAttention;
  EXPECT_EQ(build_site_activity(sites), (shell::SiteActivityMap{{"a", attention}, {"b", attention}, {"c", attention}}));
  EXPECT_EQ(build_site_down(sites), (SiteDownMap{{"a", true}, {"b", true}, {"c", false}}));
  EXPECT_TRUE(build_site_activity({}).empty());
}

// What one event did, in order: tray pictures ("tray Running"), notifications ("notify <title> | <body> [<site id>]")
// and page events ("event site_changed"); tooltips follow pictures and are left out.
Lines summary(const Lines& trace) {
  Lines out;
  for (const auto& line : trace) {
    if (line.starts_with("tray.set_picture ")) {
      // 17 is the length of "tray.set_picture ", so only the picture name remains.
      out.push_back("tray " + line.substr(17));
    } else if (line.starts_with("notify ")) {
      out.push_back(line);
    } else if (constexpr std::string_view EVENT = "windows.emit_to_all daemon-event "; line.starts_with(EVENT)) {
      // The payload's `type` member names the event; text that does not parse or has no string
      // type shows as "?".
      auto payload = json::parse_value(std::string_view(line).substr(EVENT.size()));
      const auto* type = payload ? payload->find("type") : nullptr;
      out.push_back("event " + (type && type->as_string() ? *type->as_string() : std::string("?")));
    }
  }
  return out;
}

// One event fed to `relay_event`, with the summary it must produce.
struct Step {
  Event event;
  Lines expected;
};

struct RelayCase {
  const char* name;
  std::vector<Site> initial;  // what the supervisor loaded after connecting
  // Seeds the daemon's notification setting before the first step.
  bool notify_on_down = true;
  std::vector<Step> steps;
};

// The event the daemon sends when a site is deleted, carrying only its id.
Event removed(std::string id) {
  return {Event::SiteRemoved{std::move(id)}};
}

// Only `notify_on_down` matters to these tests; every other setting keeps its default.
Event settings(bool notify_on_down) {
  varlo_rpc::Settings s;
  s.notify_on_down = notify_on_down;
  return {s};
}

const std::string SITE_EVENT = "event site_changed";
const std::string REMOVED_EVENT = "event site_removed";
const std::string SETTINGS_EVENT = "event settings_changed";

Site with_problem(Site s, std::string message) {
  // The problem's message becomes the notification body in place of "It stopped unexpectedly.".
  s.problem = varlo_rpc::TunnelProblem{varlo_rpc::ErrorCode::OriginUnreachable, std::move(message), {}};
  return s;
}

Site with_address(Site s, std::string address) {
  // With an address set, the notification title uses it ("a.local stopped working") instead of the
  // id.
  s.address = std::move(address);
  return s;
}

TEST(RelayEvent, KeepsTrayAndNotificationsInStepWithTheSites) {
  // A site notifies when it goes down while its down flag is false or absent, and the flag then
  // turns true. An initial Failed site starts with the flag true, so it stays quiet until it has
  // been up. Removal drops the flag, so a returning failure notifies again. With notifications off
  // the flag is still kept, which is why turning them back on does not notify for a site that was
  // already down. An empty problem message leaves the body empty, hence the two spaces.
  const RelayCase cases[] = {
      {"one of two running sites fails, then is removed",
       {site("a", Running), site("b", Running)},
       true,
       {
           {site_changed(with_problem(with_address(site("a", Failed), "a.local"), "Connection refused")),
            {"tray NeedsAttention", "notify a.local stopped working | Connection refused [a]", SITE_EVENT}},
           {removed("a"), {"tray Running", REMOVED_EVENT}},
       }},
      {"repeated failures notify once, and again only after the site was up",
       {site("a", Running)},
       true,
       {
           {site_changed(site("a", Failed)),
            {"tray NeedsAttention", "notify a stopped working | It stopped unexpectedly. [a]", SITE_EVENT}},
           {site_changed(site("a", Failed)), {"tray NeedsAttention", SITE_EVENT}},
           {site_changed(site("a", AppNotRunning)), {"tray NeedsAttention", SITE_EVENT}},
           {site_changed(site("a", Running)), {"tray Running", SITE_EVENT}},
           {site_changed(site("a", AppNotRunning)),
            {"tray NeedsAttention", "notify a stopped working | It stopped unexpectedly. [a]", SITE_EVENT}},
       }},
      {"a site already down when connecting does not notify until it was up",
       {site("a", Failed)},
       true,
       {
           {site_changed(site("a", Failed)), {"tray NeedsAttention", SITE_EVENT}},
       }},
      {"a problem with an empty message is shown as it is",
       {},
       true,
       {
           {site_changed(with_problem(site("q", Failed), "")),
            {"tray NeedsAttention", "notify q stopped working |  [q]", SITE_EVENT}},
       }},
      {"disabled and rate-limited sites never notify",
       {site("a", Running)},
       true,
       {
           {site_changed(site("a", Failed, false)), {"tray NeedsAttention", SITE_EVENT}},
           {site_changed(site("b", RateLimited)), {"tray NeedsAttention", SITE_EVENT}},
           {site_changed(site("a", Stopped, false)), {"tray NeedsAttention", SITE_EVENT}},
           {removed("b"), {"tray NothingRunning", REMOVED_EVENT}},
       }},
      {"notifications off, then on again: the flag was kept",
       {site("a", Running)},
       true,
       {
           {settings(false), {SETTINGS_EVENT}},
           {site_changed(site("a", Failed)), {"tray NeedsAttention", SITE_EVENT}},
           {settings(true), {SETTINGS_EVENT}},
           {site_changed(site("a", Failed)), {"tray NeedsAttention", SITE_EVENT}},
       }},
      {"notifications off from the loaded settings",
       {},
       false,
       {
           {site_changed(site("a", Failed)), {"tray NeedsAttention", SITE_EVENT}},
       }},
      {"a removed site that comes back down notifies again",
       {site("a", Running)},
       true,
       {
           {site_changed(site("a", Failed)),
            {"tray NeedsAttention", "notify a stopped working | It stopped unexpectedly. [a]", SITE_EVENT}},
           {removed("a"), {"tray NothingRunning", REMOVED_EVENT}},
           {removed("a"), {"tray NothingRunning", REMOVED_EVENT}},
           {site_changed(site("a", Failed)),
            {"tray NeedsAttention", "notify a stopped working | It stopped unexpectedly. [a]", SITE_EVENT}},
       }},
  };
  // Each case gets a fresh shell and daemon, seeded as the supervisor would leave them after
  // connecting.
  for (const auto& c : cases) {
    FakeShell fake;
    fake.mount_page_events();
    fake.create_tray_icon();
    Daemon daemon;
    daemon.replace_connection({ConnectionState::Connected, {}});
    daemon.replace_site_activity(build_site_activity(c.initial));
    daemon.replace_site_down(build_site_down(c.initial));
    daemon.set_notify_on_down(c.notify_on_down);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // The trace is cleared per step so each summary covers only that event.
      fake.trace.clear();
      relay_event(fake.shell(), daemon, c.steps[i].event);
      EXPECT_EQ(summary(fake.trace.entries()), c.steps[i].expected) << c.name << ", step " << i;
    }
  }
}

TEST(RelayEvent, OtherEventsReachThePageAndChangeNothingElse) {
  // None of these kinds touch sites or settings, so each must only be forwarded to the page.
  const char* texts[] = {
      R"({"type":"keys_changed"})",
      R"({"type":"daemon_stopping"})",
      R"({"type":"online","data":{"online":false}})",
      R"({"type":"action","data":{"by":{"kind":"cli"},"description":"started a.local"}})",
      R"({"type":"download_progress","data":{"downloaded":10,"total":100}})",
      R"({"type":"log","data":{"at":"2026-01-02T03:04:05Z","level":"error","source":"a","message":"a failed"}})",
      R"({"type":"cloudflared_changed","data":{"source":"system","below_minimum":true}})",
      R"({"type":"local_ca_changed","data":{"created":true,"trusted":false,"https_port":443}})",
  };
  for (const char* text : texts) {
    auto event = Event::deserialize_from_str(text);
    ASSERT_TRUE(event) << text << ": " << event.error().to_string();
    FakeShell fake;
    fake.mount_page_events();
    fake.create_tray_icon();
    Daemon daemon;
    daemon.replace_connection({ConnectionState::Connected, {}});
    // Setting the flag to false first shows that no event here changes it back.
    daemon.set_notify_on_down(false);
    relay_event(fake.shell(), daemon, *event);
    // The page receives the event serialised again from its decoded form, not the raw text.
    EXPECT_EQ(fake.trace.entries(), Lines{"windows.emit_to_all daemon-event " + json::to_json(*event).value()}) << text;
    EXPECT_FALSE(daemon.notify_on_down());
    EXPECT_TRUE(daemon.site_activity().empty());
  }
}

// ---- the relay task against the fake daemon ----------------------------------------------------------------------

class RelayTaskTest : public testing::DaemonTest {};

TEST_F(RelayTaskTest, RelaysEventsInOrderSkippingUndecodableItemsWithAWarning) {
  auto& fake_daemon = start_fake_daemon();
  // The item has a member the record does not know, which must be dropped without a warning.
  const std::string unknown_member =
      R"({"type":"site_changed","extra":1,"data":)" + json::to_json(site("b", Running)).value() + "}";
  // Of the four items, the first and the last decode. The second names an unknown variant with
  // control characters, and the third has `ident` where `id` is expected; both are skipped with a
  // warning.
  fake_daemon.script(
      "varlo_subscribe_events",
      varlo_test::Reply::subscription(
          "7", {json::to_json(site_changed(site("a", Failed))).value(), R"({"type":"meteor\u001b[2J\u202e"})",
                R"({"type":"site_removed","data":{"ident":"a"}})", unknown_member}));
  auto client = connect();
  ASSERT_TRUE(client);
  daemon->replace_connection({ConnectionState::Connected, {}});
  auto relay = spawn_stoppable(executor(), relay_daemon_events(fake.shell(), daemon, *client));
  // Waiting for two page events means both decodable items were relayed, and the skipped ones lie
  // between them.
  ASSERT_TRUE(eventually([&] { return trace_has("daemon-event", 2); }));

  // The second tray line is still NeedsAttention because the removal of "a" failed to decode, so
  // "a" is still failed.
  EXPECT_EQ(summary(fake.trace.entries()),
            (Lines{"tray NeedsAttention", "notify a stopped working | It stopped unexpectedly. [a]", SITE_EVENT,
                   "tray NeedsAttention", SITE_EVENT}));
  // The page gets the event as the record knows it: the unknown member is gone.
  EXPECT_EQ(fake.trace.entries().back(),
            "windows.emit_to_all daemon-event " + json::to_json(site_changed(site("b", Running))).value());
  auto warnings = daemon_log.lines();
  ASSERT_EQ(warnings.size(), 2u);
  // The daemon's text reaches the log with its controls escaped.
  EXPECT_TRUE(warnings[0].starts_with(
      "warning undecodable daemon event: unknown variant `meteor\\x1b[2J\\u{202e}`, expected one of"))
      << warnings[0];
  // The column points at the end of the object, where the missing `id` is noticed.
  EXPECT_EQ(warnings[1], "warning undecodable daemon event: missing field `id` at line 1 column 43");

  // Stopping the relay and waiting for its end must add no log line, and it must send the
  // unsubscribe request to the daemon.
  relay.stop();
  run([&]() { return relay.ended(); });
  EXPECT_EQ(daemon_log.lines().size(), 2u);  // a stopped relay ends quietly
  EXPECT_TRUE(fake_daemon.wait_for("varlo_unsubscribe_events"));
}

TEST_F(RelayTaskTest, ASubscriptionThatCannotBeMadeIsLoggedAndEndsTheRelay) {
  auto& fake_daemon = start_fake_daemon();
  // The error text holds an escape sequence and a newline followed by a fake log line.
  fake_daemon.script("varlo_subscribe_events",
                     varlo_test::Reply::error(-32000, "no events\x1b[31m today\n2026-01-01T00:00:00 [error] forged"));
  auto client = connect();
  ASSERT_TRUE(client);
  // A failed subscription ends the coroutine, so `run` returns instead of waiting.
  run([&]() { return relay_daemon_events(fake.shell(), daemon, *client); });
  auto warnings = daemon_log.lines();
  ASSERT_EQ(warnings.size(), 1u);
  // One line, with the daemon's controls escaped: it cannot forge a line or reach the terminal.
  EXPECT_EQ(warnings[0],
            "warning subscribe_events failed: no events\\x1b[31m today\\n2026-01-01T00:00:00 [error] forged");
  // Nothing reaches the tray or the page.
  EXPECT_EQ(fake.trace.entries(), Lines{});
}

TEST_F(RelayTaskTest, EndsQuietlyWhenTheConnectionCloses) {
  auto& fake_daemon = start_fake_daemon();
  // The subscription is granted but sends no items.
  fake_daemon.script("varlo_subscribe_events", varlo_test::Reply::subscription("1"));
  auto client = connect();
  ASSERT_TRUE(client);
  auto relay = spawn_stoppable(executor(), relay_daemon_events(fake.shell(), daemon, *client));
  ASSERT_TRUE(fake_daemon.wait_for("varlo_subscribe_events"));
  // Closing the connection, with no stop, must end the relay without logging anything.
  fake_daemon.close_connections();
  run([&]() { return relay.ended(); });
  EXPECT_TRUE(daemon_log.lines().empty());
}

}  // namespace
}  // namespace varlo::core::daemon
