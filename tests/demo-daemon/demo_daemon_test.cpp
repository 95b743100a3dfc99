// The demo daemon driven through the app's own daemon client: every answer must read as the record the app reads.
#include "demo_daemon.hpp"

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client_fixture.hpp"
#include "varlo_rpc/types.hpp"

namespace varlo_rpc::testing {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using varlo_test::DemoDaemon;

// Fixture that runs a fresh demo daemon on the fixture's socket path for each test and reads it
// through the app's own DaemonClient. Every helper here needs start_demo to have run first,
// because until then client_ is null.
class DemoDaemonTest : public ClientTest {
 public:
  // The start delay only sets how long "starting" lasts; the tests assert the order of what arrives.
  void start_demo(std::chrono::milliseconds log_interval = std::chrono::milliseconds(0), bool empty = false) {
    // A start delay of 5 ms keeps "starting" short, so tests wait little for "running". The
    // default log interval of zero writes no log lines, so only tests that pass an interval see
    // them. on_request is left empty, and `empty` picks between the seeded state and a first run.
    demo_ = std::make_unique<DemoDaemon>(
        DemoDaemon::Options{socket_path(), std::chrono::milliseconds(5), log_interval, {}, empty});
    // Some tests call connect() again with other options; that replaces this client and leaves the
    // daemon as it is.
    client_ = connect();
  }

  template <class T>
  std::expected<T, TunnelError> call(std::string method, Params params = {}) {
    // Forwards to the base helper with the fixture's client, so each call goes through the same
    // connection the subscriptions use.
    return ClientTest::call<T>(*client_, std::move(method), std::move(params));
  }

  Subscription<Event> subscribe_events() {
    auto sub = run([&] { return client_->subscribe_events(); });
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(sub.has_value());
    return std::move(*sub);
  }

  // The next event about the site `id`; events about other sites (one starts at the outset) are passed over.
  std::optional<Event> next_about(Subscription<Event>& events, const std::string& id) {
    // Reads until it finds an event worth returning; it blocks in run until the next item or the
    // end of the stream.
    for (;;) {
      auto item = run([&] { return events.next(); });
      // A missing item, or one that holds nothing, means the stream has ended; describe prints
      // that as "end".
      if (!item || !*item) return std::nullopt;
      const Event& event = **item;
      // Only site changes of other sites are skipped. Removals, settings, key changes and log
      // events are returned whatever their id. So next_about(events, "") passes over every site
      // change and yields the next event of any other kind.
      if (const auto* s = std::get_if<Site>(&event.payload); s && s->id != id) continue;
      return event;
    }
  }

  // Renders an event as comparable text. For example, a Site payload for demo.local with status
  // Running gives `site_changed demo.local "running"`. Payloads other than sites and removals fall
  // back to the event's serialized form.
  static std::string describe(const std::optional<Event>& event) {
    if (!event) return "end";
    if (const auto* s = std::get_if<Site>(&event->payload)) return "site_changed " + s->id + " " + to_text(s->status);
    if (const auto* r = std::get_if<Event::SiteRemoved>(&event->payload)) return "site_removed " + r->id;
    std::string text;
    (void)event->serialize(text);
    return text;
  }

  // The status is written as JSON, so it keeps its quotes ("running"); "?" stands in if it cannot
  // be serialized.
  static std::string to_text(SiteStatus status) { return json::to_json(status).value_or("?"); }

  // Members are destroyed in reverse order of declaration, so client_ goes before the daemon it
  // talks to.
  std::unique_ptr<DemoDaemon> demo_;
  std::shared_ptr<DaemonClient> client_;
};

TEST_F(DemoDaemonTest, ACreatedSiteStartsThenRunsAndStopsAndStartsAgain) {
  start_demo();
  auto events = subscribe_events();

  // CreateSite of kind Local named "demo" with target "3000"; the answer's id is the name with
  // ".local" added, and it starts out Starting.
  auto created = call<Site>("varlo_site_create", Params::of(CreateSite{SiteKind::Local, "demo", "3000", true}));
  ASSERT_TRUE(created.has_value()) << created.error().message;
  EXPECT_EQ(created->id, "demo.local");
  EXPECT_EQ(created->status, SiteStatus::Starting);
  EXPECT_EQ(describe(next_about(events, "demo.local")), R"(site_changed demo.local "starting")");
  // After the 5 ms start delay the same site changes again to running, with no other change of it
  // in between.
  EXPECT_EQ(describe(next_about(events, "demo.local")), R"(site_changed demo.local "running")");
  EXPECT_EQ(call<Site>("varlo_site", Params::of(std::string("demo.local")))->status, SiteStatus::Running);

  // Stopping answers Stopped at once and pushes a single change, with no state in between.
  auto stopped = call<Site>("varlo_site_stop", Params::of(std::string("demo.local")));
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->status, SiteStatus::Stopped);
  EXPECT_EQ(describe(next_about(events, "demo.local")), R"(site_changed demo.local "stopped")");

  // Starting again goes back through "starting" before "running", just as creation did.
  EXPECT_EQ(call<Site>("varlo_site_start", Params::of(std::string("demo.local")))->status, SiteStatus::Starting);
  EXPECT_EQ(describe(next_about(events, "demo.local")), R"(site_changed demo.local "starting")");
  EXPECT_EQ(describe(next_about(events, "demo.local")), R"(site_changed demo.local "running")");

  // A second site under the same name is refused as the daemon refuses it.
  auto again = call<Site>("varlo_site_create", Params::of(CreateSite{SiteKind::Local, "demo", "3000", true}));
  // ASSERT first, so error() is only read when the call has failed.
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, ErrorCode::AlreadyExists);
}

TEST_F(DemoDaemonTest, ARemovedSiteIsGone) {
  start_demo();
  auto events = subscribe_events();
  // docs.local is one of the sites the seeded state starts with; a start with `empty` would have
  // none.
  ASSERT_TRUE(call<void>("varlo_site_remove", Params::of(std::string("docs.local"))).has_value());
  EXPECT_EQ(describe(next_about(events, "docs.local")), "site_removed docs.local");

  auto site = call<Site>("varlo_site", Params::of(std::string("docs.local")));
  ASSERT_FALSE(site.has_value());
  EXPECT_EQ(site.error().code, ErrorCode::NotFound);
  auto sites = call<std::vector<Site>>("varlo_sites");
  ASSERT_TRUE(sites.has_value());
  // Searches the list by its projected id; finding nothing leaves the iterator at end().
  EXPECT_TRUE(std::ranges::find(*sites, std::string("docs.local"), &Site::id) == sites->end());
  // A second removal of the same site is refused rather than ignored.
  EXPECT_EQ(call<void>("varlo_site_remove", Params::of(std::string("docs.local"))).error().code, ErrorCode::NotFound);
}

TEST_F(DemoDaemonTest, ALogFollowStreamsTheLinesOfItsSource) {
  // A 2 ms log interval makes the running sites write lines quickly, so three matching lines
  // arrive without a long wait.
  start_demo(std::chrono::milliseconds(2));
  // The query takes lines whose source is myapp.local and whose text holds "GET"; no level is set
  // and the count is left open.
  auto lines = run([&] { return client_->subscribe_logs(LogQuery{"myapp.local", std::nullopt, "GET", std::nullopt}); });
  ASSERT_TRUE(lines.has_value());
  for (int i = 0; i < 3; ++i) {
    auto line = run([&] { return lines->next(); });
    ASSERT_TRUE(line && *line);
    EXPECT_EQ((*line)->source, "myapp.local");
    EXPECT_NE((*line)->message.find("GET"), std::string::npos);
  }
  // What was followed is in the history too.
  auto history = call<std::vector<LogLine>>("varlo_logs", Params::of(LogQuery{"myapp.local", {}, "GET", 2}));
  ASSERT_TRUE(history.has_value());
  EXPECT_EQ(history->size(), 2u);
}

TEST_F(DemoDaemonTest, ChangesPushTheirEvents) {
  start_demo();
  auto events = subscribe_events();
  auto settings = call<Settings>("varlo_settings_get");
  ASSERT_TRUE(settings.has_value());
  // Flips one field, so the stored settings differ from the seeded ones and the change pushes an
  // event.
  settings->auto_install_updates = true;
  // Setting answers with the settings as stored, which here equal the ones sent.
  EXPECT_EQ(call<Settings>("varlo_settings_set", Params::of(*settings)), *settings);
  // "" skips every site change, such as a site finishing its start, so the first other event must
  // carry these very settings.
  EXPECT_EQ(next_about(events, "")->payload, Event::Payload{*settings});

  auto key = call<ApiKey>("varlo_key_add", Params::of(AddKey{"third", "demo-token"}));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->name, "third");
  EXPECT_EQ(next_about(events, "")->kind(), Event::Kind::KeysChanged);
  // The seeded state has two keys; the one just added makes three.
  EXPECT_EQ(call<std::vector<ApiKey>>("varlo_keys")->size(), 3u);

  // A token that is not a demo token is refused, and its text appears in no answer.
  auto refused = call<TokenCheck>("varlo_key_verify", Params::of(std::string("cf-secret-token")));
  ASSERT_FALSE(refused.has_value());
  // The refusal is reported as a revoked token.
  EXPECT_EQ(refused.error().code, ErrorCode::TokenRevoked);
  // The refused token must not be echoed back in the error message.
  EXPECT_EQ(refused.error().message.find("cf-secret-token"), std::string::npos);
  EXPECT_TRUE(call<TokenCheck>("varlo_key_verify", Params::of(std::string("demo-abc"))).has_value());
}

// A burst counts the site's requests up by one per change, in order, and leaves the site where the last change did.
TEST_F(DemoDaemonTest, ABurstOfChangesArrivesInOrder) {
  start_demo();
  auto events = subscribe_events();
  const std::string id = "docs.local";
  auto before = call<Site>("varlo_site", Params::of(id));
  ASSERT_TRUE(before.has_value());
  // 300 changes is far more than the few that come from ordinary activity, so any loss or
  // reordering shows up.
  constexpr std::uint32_t COUNT = 300;
  // Takes two positional params, the site and the count, and answers with the site as the last
  // change left it.
  auto last = call<Site>("varlo_demo_site_burst", Params::of(id, COUNT));
  ASSERT_TRUE(last.has_value()) << last.error().message;
  EXPECT_EQ(last->requests, before->requests + COUNT);
  // With 10 requests before, this expects events counting 11, 12, … up to 310, each exactly one
  // more than the last.
  for (std::uint64_t expected = before->requests + 1; expected <= last->requests; ++expected) {
    auto event = next_about(events, id);
    ASSERT_TRUE(event.has_value()) << "ended before request " << expected;
    const auto* site = std::get_if<Site>(&event->payload);
    ASSERT_NE(site, nullptr) << describe(event);
    ASSERT_EQ(site->requests, expected);
  }
  // Reading the site afterwards must give the very record the burst answered with.
  EXPECT_EQ(call<Site>("varlo_site", Params::of(id)), last);
  EXPECT_EQ(call<Site>("varlo_demo_site_burst", Params::of(std::string("nowhere.local"), COUNT)).error().code,
            ErrorCode::NotFound);
}

// What a flood answers: how much it sent.
struct Flooded {
  // Counts of `log` events and site changes sent to events subscriptions.
  std::uint64_t events = 0;
  // Log lines sent, summed over all log subscriptions.
  std::uint64_t lines = 0;
  // Total bytes written, including each message's framing.
  std::uint64_t bytes = 0;
  // How long the flood ran.
  std::uint64_t milliseconds = 0;
};
// Declares how the json layer reads Flooded. All four fields are required, so an answer missing
// any of them fails to parse instead of reading as zero.
constexpr auto record_decl(std::type_identity<Flooded>) {
  using namespace json;
  return record<Flooded>("Flooded", TYPES_MODULE, "")
      .with(required_field("events", &Flooded::events), required_field("lines", &Flooded::lines),
            required_field("bytes", &Flooded::bytes), required_field("milliseconds", &Flooded::milliseconds));
}

// A flood feeds each subscription in turn: the events alternate 4 KiB `log` events of the site with its changes, each
// log subscription that takes the site's lines gets 4 KiB lines and the others nothing, and the answer, which comes
// after them, counts what was sent.
TEST_F(DemoDaemonTest, AFloodFeedsEachSubscriptionInTurnAndCountsWhatItSent) {
  start_demo();
  // The flood comes faster than this test reads it: the client keeps it all.
  auto unbounded = options();
  // With an unbounded buffer the client keeps every item while the test is still busy with the
  // answer.
  unbounded.subscription_buffer = std::numeric_limits<std::size_t>::max();
  // This replaces the client that start_demo connected, so every later call and subscription uses
  // the unbounded one.
  client_ = connect(unbounded);
  const std::string id = "myapp.local";
  struct Case {
    LogQuery query;
    bool takes;
  };
  // Two queries take the flood's lines: one by source, and one with no source and the text
  // "/flood". Two do not: one names another source, and one asks only for errors.
  const std::vector<Case> cases = {
      {{id, {}, {}, {}}, true},
      {{std::string("blog.local"), {}, {}, {}}, false},
      {{id, LogLevel::Error, {}, {}}, false},
      {{{}, {}, std::string("/flood"), {}}, true},
  };
  auto events = subscribe_events();
  std::vector<Subscription<LogLine>> followed;
  for (const auto& c : cases) {
    auto lines = run([&] { return client_->subscribe_logs(c.query); });
    ASSERT_TRUE(lines.has_value());
    // Only the subscriptions that take the lines are kept, to be read after the answer.
    if (c.takes) followed.push_back(std::move(*lines));
  }
  auto before = call<Site>("varlo_site", Params::of(id));
  ASSERT_TRUE(before.has_value());

  // Asks for a 50 ms flood of myapp.local.
  auto flood = call<Flooded>("varlo_demo_site_flood", Params::of(id, std::uint32_t{50}));
  ASSERT_TRUE(flood.has_value()) << flood.error().message;
  ASSERT_GT(flood->events, 0u);
  // Each taking subscription gets one line per event. With 10 events and two such subscriptions,
  // that is 20 lines.
  EXPECT_EQ(flood->lines, flood->events * followed.size());
  // Half the events, rounded down, are 4 KiB log events. With 10 events and 20 lines that is more
  // than 25 × 4096 = 102400 bytes; it is strictly more because framing adds to each message.
  EXPECT_GT(flood->bytes, (flood->events / 2 + flood->lines) * 4096);
  for (std::uint64_t i = 0; i < flood->events; ++i) {
    auto event = next_about(events, id);
    ASSERT_TRUE(event.has_value()) << "ended at event " << i;
    // Even positions are log events and odd ones are site changes. At i = 1 requests have risen by
    // 1, and at i = 3 by 2, which is (i + 1) / 2.
    if (i % 2 == 1) {
      const auto* site = std::get_if<Site>(&event->payload);
      ASSERT_NE(site, nullptr) << describe(event);
      ASSERT_EQ(site->requests, before->requests + (i + 1) / 2);
    } else {
      const auto* line = std::get_if<LogLine>(&event->payload);
      ASSERT_NE(line, nullptr) << describe(event);
      ASSERT_EQ(line->source, id);
      ASSERT_EQ(line->message.size(), 4096u);
    }
  }
  // Read in turn, each taking subscription holds as many 4 KiB lines of the site as there were
  // events.
  for (auto& lines : followed)
    for (std::uint64_t i = 0; i < flood->events; ++i) {
      auto line = run([&] { return lines.next(); });
      ASSERT_TRUE(line && *line) << "ended at line " << i;
      ASSERT_EQ((*line)->source, id);
      ASSERT_EQ((*line)->message.size(), 4096u);
    }
  // The site keeps the last change. Ten events leave it five requests up, and eleven events also
  // leave it five up, since (11 / 2) rounds down.
  EXPECT_EQ(call<Site>("varlo_site", Params::of(id))->requests, before->requests + flood->events / 2);
  EXPECT_EQ(
      call<Flooded>("varlo_demo_site_flood", Params::of(std::string("nowhere.local"), std::uint32_t{50})).error().code,
      ErrorCode::NotFound);
}

// The large flood sends its count of `log` events of the site, each message of the size asked for, to the events
// subscriptions only, and answers after them with what it sent.
TEST_F(DemoDaemonTest, ALargeLogFloodSendsItsCountOfEventsOfItsSize) {
  // Three messages of 200000 bytes each, so every message is far larger than the 4 KiB flood's.
  constexpr std::uint32_t COUNT = 3, BYTES = 200'000;
  start_demo();
  // Reconnects with the default options, replacing the client start_demo made.
  client_ = connect();
  const std::string id = "myapp.local";
  auto events = subscribe_events();
  // This log subscription matches the site but gets nothing: this flood goes to events
  // subscriptions only, so lines stays 0.
  auto lines = run([&] { return client_->subscribe_logs(LogQuery{id, {}, {}, {}}); });
  ASSERT_TRUE(lines.has_value());

  auto flood = call<Flooded>("varlo_demo_site_log_flood", Params::of(id, COUNT, BYTES));
  ASSERT_TRUE(flood.has_value()) << flood.error().message;
  EXPECT_EQ(flood->events, COUNT);
  EXPECT_EQ(flood->lines, 0u);
  // More than 3 × 200000 = 600000 bytes, because each message travels with framing around it.
  EXPECT_GT(flood->bytes, std::uint64_t{COUNT} * BYTES);
  for (std::uint32_t i = 0; i < COUNT; ++i) {
    auto event = next_about(events, id);
    ASSERT_TRUE(event.has_value()) << "ended at event " << i;
    const auto* line = std::get_if<LogLine>(&event->payload);
    ASSERT_NE(line, nullptr) << describe(event);
    EXPECT_EQ(line->message.size(), BYTES);
  }
  EXPECT_EQ(
      call<Flooded>("varlo_demo_site_log_flood", Params::of(std::string("nowhere.local"), COUNT, BYTES)).error().code,
      ErrorCode::NotFound);
}

// A studio token opens an account that no demo key opens yet; its key brings that account's domains.
TEST_F(DemoDaemonTest, AStudioKeyBringsItsOwnDomains) {
  start_demo();
  // This token verifies to an account and one zone that neither seeded key brings.
  auto check = call<TokenCheck>("varlo_key_verify", Params::of(std::string("demo-studio-1")));
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->account_name, "Studio North");
  ASSERT_EQ(check->zones.size(), 1u);
  EXPECT_EQ(check->zones[0].name, "studio-north.dev");
  auto before = call<std::vector<DomainGroup>>("varlo_domains");
  ASSERT_TRUE(before.has_value());
  // Adding the token as a key named "studio" appends that account's domain group.
  ASSERT_TRUE(call<ApiKey>("varlo_key_add", Params::of(AddKey{"studio", "demo-studio-1"})).has_value());
  auto after = call<std::vector<DomainGroup>>("varlo_domains");
  ASSERT_EQ(after->size(), before->size() + 1);
  EXPECT_EQ(after->back().key, "studio");
  // The new group's zones are exactly the ones verification showed.
  EXPECT_EQ(after->back().zones, check->zones);
}

// Started empty, it is a first run: no sites, no keys, a local CA not yet trusted; a key added then is its only one.
TEST_F(DemoDaemonTest, StartedEmptyItHasNoSitesAndNoKeys) {
  // No log lines and the empty first-run state.
  start_demo(std::chrono::milliseconds(0), true);
  auto sites = call<std::vector<Site>>("varlo_sites");
  ASSERT_TRUE(sites.has_value());
  EXPECT_TRUE(sites->empty());
  auto keys = call<std::vector<ApiKey>>("varlo_keys");
  ASSERT_TRUE(keys.has_value());
  EXPECT_TRUE(keys->empty());
  auto ca = call<LocalCa>("varlo_local_ca");
  ASSERT_TRUE(ca.has_value());
  // Empty or not, the local CA starts untrusted.
  EXPECT_FALSE(ca->trusted);
  // The first key added on a first run becomes the only one.
  ASSERT_TRUE(call<ApiKey>("varlo_key_add", Params::of(AddKey{"Key 1", "demo-1"})).has_value());
  keys = call<std::vector<ApiKey>>("varlo_keys");
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ(keys->front().name, "Key 1");
}

// Each method the app calls answers with what the app reads.
TEST_F(DemoDaemonTest, EveryMethodAnswersWithTheRecordTheAppReads) {
  start_demo();
  using Check = std::function<bool(DemoDaemonTest&)>;
  auto id = [](const char* text) { return Params::of(std::string(text)); };
  // Cases run in this order and change shared state. The key named "work" is replaced, then
  // renamed to "acme", then removed by that name. The domains are counted after that removal. The
  // CA is checked as created, then trusted, then removed. A skill is installed before it is
  // removed. Shutdown comes last.
  const std::vector<std::pair<std::string, Check>> cases = {
      {"varlo_status", [](auto& t) { return t.template call<DaemonStatus>("varlo_status").has_value(); }},
      {"varlo_doctor", [](auto& t) { return t.template call<DoctorReport>("varlo_doctor").has_value(); }},
      {"varlo_ports_listening",
       [](auto& t) { return t.template call<std::vector<ListeningPort>>("varlo_ports_listening").has_value(); }},
      {"varlo_signup",
       [](auto& t) {
         return t.template call<void>("varlo_signup", Params::of(SignupRequest{"Sam", "sam@example.com", "Yes"}))
             .has_value();
       }},
      {"varlo_cloudflared_info",
       [](auto& t) { return t.template call<CloudflaredInfo>("varlo_cloudflared_info").has_value(); }},
      {"varlo_cloudflared_install",
       [](auto& t) { return t.template call<CloudflaredInfo>("varlo_cloudflared_install").has_value(); }},
      {"varlo_cloudflared_use",
       [](auto& t) {
         // An explicit path to a binary is answered as a System source.
         auto used = t.template call<CloudflaredInfo>(
             "varlo_cloudflared_use", Params::of(std::optional<std::filesystem::path>("/usr/bin/cloudflared")));
         return used && used->source == CloudflaredSource::System;
       }},
      {"varlo_site_update",
       [&](auto& t) {
         // Changes the target to "3001" and turns auto_start off; the answer must show both.
         auto updated = t.template call<Site>("varlo_site_update",
                                              Params::of(std::string("myapp.local"), UpdateSite{"3001", false}));
         return updated && updated->target == "3001" && !updated->auto_start;
       }},
      {"varlo_test_target",
       [&](auto& t) { return t.template call<TargetCheck>("varlo_test_target", id("3000"))->reachable; }},
      {"varlo_key_replace",
       [](auto& t) {
         return t.template call<ApiKey>("varlo_key_replace", Params::of(AddKey{"work", "demo-new"}))->health ==
                AccountHealth::Connected;
       }},
      {"varlo_key_rename",
       [](auto& t) {
         return t.template call<ApiKey>("varlo_key_rename", Params::of(RenameKey{"work", "acme"}))->name == "acme";
       }},
      {"varlo_key_remove", [&](auto& t) { return t.template call<void>("varlo_key_remove", id("acme")).has_value(); }},
      {"varlo_domains",
       [](auto& t) { return t.template call<std::vector<DomainGroup>>("varlo_domains")->size() == 1; }},
      {"varlo_local_ca", [](auto& t) { return t.template call<LocalCa>("varlo_local_ca")->created; }},
      {"varlo_local_ca_trust", [](auto& t) { return t.template call<LocalCa>("varlo_local_ca_trust")->trusted; }},
      {"varlo_local_ca_remove", [](auto& t) { return !t.template call<LocalCa>("varlo_local_ca_remove")->created; }},
      {"varlo_skills", [](auto& t) { return t.template call<std::vector<AgentSkill>>("varlo_skills")->size() == 4; }},
      {"varlo_skill_text", [](auto& t) { return !t.template call<std::string>("varlo_skill_text")->empty(); }},
      {"varlo_skill_install",
       [](auto& t) {
         return t.template call<AgentSkill>("varlo_skill_install", Params::of(SkillTarget::Codex))->state ==
                SkillState::Installed;
       }},
      {"varlo_skill_remove",
       [](auto& t) {
         return t.template call<AgentSkill>("varlo_skill_remove", Params::of(SkillTarget::Codex))->state ==
                SkillState::DetectedNotInstalled;
       }},
      {"varlo_shutdown", [](auto& t) { return t.template call<void>("varlo_shutdown").has_value(); }},
  };
  // A failing case is reported with its method's name.
  for (const auto& [method, check] : cases)
    EXPECT_TRUE(check(*this)) << method;
}

// What a raw WebSocket client gets back for one frame.
std::string answer_to(const std::filesystem::path& socket, const std::string& frame) {
  asio::io_context io;
  websocket::stream<asio::local::stream_protocol::socket> ws(io);
  ws.next_layer().connect(asio::local::stream_protocol::endpoint(socket.native()));
  ws.handshake("localhost", "/");
  ws.text(true);
  ws.write(asio::buffer(frame));
  boost::beast::flat_buffer buffer;
  ws.read(buffer);
  return boost::beast::buffers_to_string(buffer.data());
}

// Each malformed frame must get the JSON-RPC 2.0 error for its case, and the daemon must keep
// serving afterwards.
TEST_F(DemoDaemonTest, MalformedRequestsGetJsonRpcErrors) {
  start_demo();
  struct Case {
    std::string frame;
    std::string answer;
  };
  // The codes are the JSON-RPC ones: -32700 for unparsable text; -32600 for JSON that is no
  // request, such as the array [1,2] or an object without a method; -32601 for an unknown method;
  // -32602 for params of the wrong shape. The id is null when none could be read and is echoed
  // otherwise.
  const std::vector<Case> cases = {
      {"{not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"[1,2]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"({"jsonrpc":"2.0","id":3})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"varlo_nothing","params":[]})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"varlo_site","params":[42]})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"varlo_site_create","params":{"kind":"local"}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid params"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"varlo_key_add","params":[]})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params"}})"},
  };
  // Answers are compared as exact text, so member order and spacing matter as much as the values.
  for (const auto& c : cases)
    EXPECT_EQ(answer_to(socket_path(), c.frame), c.answer) << c.frame;
  // The daemon is still there.
  EXPECT_TRUE(call<DaemonStatus>("varlo_status").has_value());
}

}  // namespace
}  // namespace varlo_rpc::testing
