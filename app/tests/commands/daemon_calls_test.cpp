/*
 * Checks each daemon-backed command of the page against a scripted fake daemon, and covers
 * success, daemon errors, a closed connection, timeouts, results that do not read and the
 * not-connected case. One shared table of DaemonCallCase rows drives a parameterised fixture. For
 * each row, the fixture scripts the reply for the row's method, invokes the command and compares
 * the page's answer and the recorded request. A separate test checks that the table and the
 * command declarations name the same command and method pairs. Further tests cover how results are
 * reread, how the notification switch follows the settings event, and concurrent calls across
 * repeated disconnects.
 */
#include "core/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include "command_fixture.hpp"
#include "core/daemon/relay.hpp"

namespace varlo::core::testing {
namespace {

using namespace std::chrono_literals;
using varlo_test::Reply;

// Daemon records as the page receives them: compact, members in declaration order, absent optional members left
// out, timestamps in UTC.
constexpr const char* CLOUDFLARED =
    R"({"source":"managed","path":"/opt/cloudflared","version":"2025.1.0","below_minimum":false})";
// Its four members appear in the same order the settings_get default case later expects, so the
// compact rewrite reproduces this text byte for byte.
constexpr const char* SETTINGS =
    R"({"notify_on_down":true,"use_system_cloudflared":false,"usage_counts":true,"auto_install_updates":false})";
// The timestamp already ends in Z without a fraction, so reading and writing it again leaves the
// text unchanged, which the round-trip test relies on.
constexpr const char* SITE = R"({"id":"s1","kind":"local","address":"blog.local","urls":["https://blog.local"],)"
                             R"("target":"http://127.0.0.1:3000","status":"running","enabled":true,"auto_start":false,)"
                             R"("started_at":"2026-01-02T03:04:05Z","started_by":{"kind":"desktop"},"requests":7})";
constexpr const char* API_KEY =
    R"({"name":"work","added_at":"2026-01-02T03:04:05Z","accounts":[{"id":"a1","name":"Acme","zone_count":2,)"
    R"("tunnel_count":1,"missing":[]}],"health":"connected","missing":[]})";
constexpr const char* LOCAL_CA =
    R"({"created":true,"trusted":false,"cert_path":"/home/u/.varlo/ca.pem","http_port":80,"https_port":443,)"
    R"("lan_ip":"192.168.1.20"})";
constexpr const char* SKILL =
    R"({"target":"cursor","label":"Cursor","state":"installed","path":"/home/u/.cursor/skills/varlo/SKILL.md"})";

// Concatenates the parts in order, with no separator; an empty list gives an empty string. It lets
// shared records be spliced into larger answers, such as wrapping SITE in brackets for the sites
// list.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts)
    out += part;
  return out;
}

// One daemon call: what the page sends, what the daemon receives, and what the page gets back.
struct DaemonCallCase {
  // The page's command name, which is also the test instance's name.
  std::string command;
  // The JSON argument object the page sends to the command.
  std::string payload;
  // The daemon method the command must call.
  std::string method;
  std::optional<std::string> params;  // the request's "params" member; none: the request has no such member
  std::string answer;                 // the page's success answer
};

// Lets the test framework print a case as its command name rather than as raw bytes.
void PrintTo(const DaemonCallCase& c, std::ostream* os) {
  *os << c.command;
}

// Built once on first use and shared by the parameterised suite and the coverage test, so both see
// the same rows.
const std::vector<DaemonCallCase>& daemon_call_cases() {
  // The params column shows how page arguments are rewritten for the daemon: a positional array,
  // members in declaration order, unknown members dropped ("theme", "colour", "note"), defaults
  // added (site_create gains "auto_start":false and loses "name":null), positional input read as
  // an object (key_add's ["work","tok-1"]), and a tagged object reduced to its tag (skill_remove).
  // Calls without arguments send no params member at all, shown by nullopt.
  static const std::vector<DaemonCallCase> cases = {
      {"status", "{}", "varlo_status", std::nullopt,
       join({R"({"protocol_version":3,"version":"1.4.0","pid":4242,"started_at":"2026-01-02T03:04:05Z",)",
             R"("socket":"/run/varlo.sock","cloudflared":)", CLOUDFLARED,
             R"(,"sites_running":1,"sites_stopped":2,"sites_failed":0,)",
             R"("clients":[{"kind":"desktop"},{"kind":"cli","name":"varlo"}],"online":true})"})},
      {"shutdown", "{}", "varlo_shutdown", std::nullopt, "null"},
      {"doctor", "{}", "varlo_doctor", std::nullopt,
       R"({"checks":[{"status":"ok","label":"Daemon"},{"status":"warn","label":"cloudflared","hint":"update it"}]})"},
      {"settings_get", "{}", "varlo_settings_get", std::nullopt, SETTINGS},
      {"settings_set", R"({"settings":{"use_system_cloudflared":false,"notify_on_down":true,"theme":"dark"}})",
       "varlo_settings_set", join({"[", SETTINGS, "]"}), SETTINGS},
      {"ports_listening", "{}", "varlo_ports_listening", std::nullopt,
       R"([{"port":3000,"process":"node"},{"port":8080}])"},
      {"signup", R"({"request":{"name":"Ada","email":"ada@example.com","consent_text":"Yes, \"news\"."}})",
       "varlo_signup", R"([{"name":"Ada","email":"ada@example.com","consent_text":"Yes, \"news\"."}])", "null"},
      {"cloudflared_info", "{}", "varlo_cloudflared_info", std::nullopt, CLOUDFLARED},
      {"cloudflared_install", "{}", "varlo_cloudflared_install", std::nullopt, CLOUDFLARED},
      {"cloudflared_use", R"({"path":"C:\\tools\\cloudflared.exe"})", "varlo_cloudflared_use",
       R"(["C:\\tools\\cloudflared.exe"])", CLOUDFLARED},
      {"sites", "{}", "varlo_sites", std::nullopt, join({"[", SITE, "]"})},
      {"site", R"({"id":"s1"})", "varlo_site", R"(["s1"])", SITE},
      {"site_create", R"({"request":{"kind":"local","name":null,"target":"http://127.0.0.1:3000"}})",
       "varlo_site_create", R"([{"kind":"local","target":"http://127.0.0.1:3000","auto_start":false}])", SITE},
      {"site_update", R"({"update":{"auto_start":true,"colour":"red"},"id":"s1"})", "varlo_site_update",
       R"(["s1",{"auto_start":true}])", SITE},
      {"site_start", R"({"id":"s1"})", "varlo_site_start", R"(["s1"])", SITE},
      {"site_stop", R"({"id":"s1"})", "varlo_site_stop", R"(["s1"])", SITE},
      {"site_remove", R"({"id":"s1"})", "varlo_site_remove", R"(["s1"])", "null"},
      {"test_target", R"({"target":""})", "varlo_test_target", R"([""])", R"({"reachable":true,"message":"HTTP 200"})"},
      {"logs", R"({"query":{}})", "varlo_logs", "[{}]",
       R"([{"at":"2026-01-02T03:04:05.123Z","level":"info","source":"daemon","message":"started"}])"},
      {"keys", "{}", "varlo_keys", std::nullopt, join({"[", API_KEY, "]"})},
      {"key_verify", R"({"token":"tok-1"})", "varlo_key_verify", R"(["tok-1"])",
       R"({"account_id":"a1","account_name":"Acme","zones":[{"id":"z1","name":"acme.dev","account":"Acme",)"
       R"("account_id":"a1"}],"present":["tunnel_edit","dns_edit"],"missing":["zone_read"],"accounts":[]})"},
      {"key_add", R"({"request":["work","tok-1"]})", "varlo_key_add", R"([{"name":"work","token":"tok-1"}])", API_KEY},
      {"key_replace", R"({"request":{"token":"tok-2","name":"work","note":"x"}})", "varlo_key_replace",
       R"([{"name":"work","token":"tok-2"}])", API_KEY},
      {"key_rename", R"({"request":{"from":"work","to":"job"}})", "varlo_key_rename", R"([{"from":"work","to":"job"}])",
       API_KEY},
      {"key_remove", R"({"name":"work"})", "varlo_key_remove", R"(["work"])", "null"},
      {"domains", "{}", "varlo_domains", std::nullopt,
       R"([{"account":{"id":"a1","name":"Acme"},"key":"work","zones":[{"id":"z1","name":"acme.dev",)"
       R"("account":"Acme","account_id":"a1"}]}])"},
      {"local_ca", "{}", "varlo_local_ca", std::nullopt, LOCAL_CA},
      {"local_ca_trust", "{}", "varlo_local_ca_trust", std::nullopt, LOCAL_CA},
      {"local_ca_remove", "{}", "varlo_local_ca_remove", std::nullopt, LOCAL_CA},
      {"skills", "{}", "varlo_skills", std::nullopt, join({"[", SKILL, "]"})},
      {"skill_text", "{}", "varlo_skill_text", std::nullopt, R"("# Varlo\n\nUse \"varlo sites\".")"},
      {"skill_install", R"({"target":"cursor"})", "varlo_skill_install", R"(["cursor"])", SKILL},
      {"skill_remove", R"({"target":{"cursor":null}})", "varlo_skill_remove", R"(["cursor"])", SKILL},
  };
  // Returned by reference to the function-local static.
  return cases;
}

// The answer as the daemon might send it: the first object carries a member that no record declares.
std::string with_unknown_member(const std::string& answer) {
  // at is the insertion point just inside the first object: 2 for an array that starts with an
  // object, 1 for an object, and npos otherwise. For example, "[{\"port\":1}]" gives 2.
  std::size_t at = answer.starts_with("[{") ? 2 : answer.starts_with("{") ? 1 : std::string::npos;
  // Answers that are null, a plain string or an empty array have no object to extend, so they go
  // back unchanged.
  if (at == std::string::npos) return answer;
  // The inserted member ends with a comma, so the object must already have a member to follow it;
  // every brace-led answer in the table has one.
  return answer.substr(0, at) + R"("unknown_member":{"nested":[1,null]},)" + answer.substr(at);
}

// Pairs the command fixture with one DaemonCallCase row for each instance.
class DaemonCallTest : public CommandTest, public ::testing::WithParamInterface<DaemonCallCase> {
 protected:
  // Scripts the command's method, invokes the command and answers what the page got.
  CommandAnswer answer_to(Reply reply) {
    // The reply is scripted before the invocation so that it is waiting when the request arrives.
    fake_daemon.script(GetParam().method, std::move(reply));
    auto answered = invoke(GetParam().command, GetParam().payload);
    // taken means the dispatcher recognised the command name; it is checked on its own so a
    // refused name is reported apart from a wrong answer.
    EXPECT_TRUE(answered.taken);
    // A missing answer becomes a failing placeholder, so the caller's comparison fails instead of
    // reading an empty optional.
    return answered.answer.value_or(CommandAnswer{false, "no answer"});
  }

  void expect_daemon_down(const CommandAnswer& answer) {
    EXPECT_FALSE(answer.ok);
    // The answer must read as a TunnelError, whose code, message and hint are then checked one by
    // one.
    auto error = varlo_rpc::json::from_json<varlo_rpc::TunnelError>(answer.json);
    ASSERT_TRUE(error) << answer.json;
    EXPECT_EQ(error->code, varlo_rpc::ErrorCode::DaemonDown);
    // Only the prefix is fixed, because the reason after the colon depends on how the connection
    // was lost.
    EXPECT_TRUE(error->message.starts_with("varlo daemon is not reachable: ")) << error->message;
    EXPECT_EQ(error->hint, "varlo daemon start");
  }
};

TEST_P(DaemonCallTest, SendsItsParametersAndAnswersTheResultReadAndWrittenAgain) {
  connect();
  const auto& c = GetParam();
  // The daemon sends an extra nested member, and the page must receive the original text, so
  // reading ignores unknown members and writing returns the same compact form.
  EXPECT_EQ(answer_to(Reply::result(with_unknown_member(c.answer))), (CommandAnswer{true, c.answer}));

  auto requests = fake_daemon.requests();
  // Exactly one request per command invocation, with no retries or extra calls.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, c.method);
  EXPECT_EQ(requests[0].params, c.params);
  // For commands without arguments, the raw request text must not mention params at all, not even
  // as null or an empty array.
  if (!c.params) {
    EXPECT_EQ(requests[0].text.find("\"params\""), std::string::npos) << requests[0].text;
  }
}

TEST_P(DaemonCallTest, AnswersTheDaemonsErrorAsItSentIt) {
  connect();
  // The data carries a member no error record declares ("retry"), and the outer code and text
  // differ from it.
  auto data = R"({"code":"not_found","message":"No site s9","hint":"varlo sites","account":"work","retry":false})";
  // The page gets the data's fields, not the outer "outer text": "retry" is dropped and members
  // come back in the order account, code, hint, message, which differs from the order sent.
  EXPECT_EQ(
      answer_to(Reply::error(-32000, "outer text", data)),
      (CommandAnswer{false, R"({"account":"work","code":"not_found","hint":"varlo sites","message":"No site s9"})"}));
}

TEST_P(DaemonCallTest, AnswersAnErrorWithoutDataAsInternalWithItsMessage) {
  connect();
  // Without data, the error's own message is kept under code "internal", and its numeric code is
  // not carried to the page.
  EXPECT_EQ(answer_to(Reply::error(-32603, "something broke")),
            (CommandAnswer{false, R"({"code":"internal","message":"something broke"})"}));
}

TEST_P(DaemonCallTest, AnswersDaemonDownWhenTheConnectionClosesWhileWaiting) {
  connect();
  // The fake daemon closes the connection in place of replying, so the pending call must end as
  // daemon_down rather than wait.
  expect_daemon_down(answer_to(Reply::close()));
}

TEST_P(DaemonCallTest, AnswersTheRequestTimeout) {
  // A short request timeout keeps the wait brief, since Reply::none never answers.
  connect(50ms);
  EXPECT_EQ(answer_to(Reply::none()), (CommandAnswer{false, R"({"code":"internal","message":"Request timeout"})"}));
}

TEST_P(DaemonCallTest, AnswersAParseErrorForAResultThatDoesNotRead) {
  connect();
  // An object that none of the table's answer types accepts: unit, lists and strings all refuse a
  // map, and record types miss their required members.
  auto answer = answer_to(Reply::result(R"({"unexpected":true})"));
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.json.starts_with(R"({"code":"internal","message":"Parse error: )")) << answer.json;
}

TEST_P(DaemonCallTest, AnswersNotConnectedWithoutARequest) {
  // No connect() here, so the command must answer at once without a request.
  auto answered = invoke(GetParam().command, GetParam().payload);
  ASSERT_TRUE(answered.answer);
  EXPECT_EQ(*answered.answer, (CommandAnswer{false, R"({"code":"daemon_down","hint":"varlo daemon start",)"
                                                    R"("message":"varlo daemon is not reachable: not connected"})"}));
  // Proves the not-connected answer was decided locally.
  EXPECT_TRUE(fake_daemon.requests().empty());
}

// Each instance is named after its command; command names use only letters and underscores, so
// they are valid test names.
INSTANTIATE_TEST_SUITE_P(EveryDaemonCall, DaemonCallTest, ::testing::ValuesIn(daemon_call_cases()),
                         [](const auto& info) { return info.param.command; });

TEST(DaemonCallTable, CoversEveryDaemonCallOfTheCommandList) {
  std::set<std::pair<std::string, std::string>> declared;
  // for_each_command visits every declaration; the requires-expression keeps only those with a
  // method member, which are the daemon calls.
  commands::for_each_command([&](const auto& decl) {
    if constexpr (requires { decl.method; }) declared.emplace(decl.name, decl.method);
  });
  std::set<std::pair<std::string, std::string>> tested;
  for (const auto& c : daemon_call_cases())
    tested.emplace(c.command, c.method);
  // Pins the number of daemon calls, so a declaration that disappears is caught even though both
  // sides are sets.
  EXPECT_EQ(declared.size(), 33u);
  // Set equality means every declared pair is tested and no row names an undeclared command or a
  // wrong method.
  EXPECT_EQ(tested, declared);
}

// The notification switch follows the daemon's "settings_changed" event alone: the answer to settings_set leaves it
// as it was, so a request the daemon did not apply cannot turn it.
TEST_F(CommandTest, SettingsSetLeavesTheNotificationSwitchUntilTheSettingsChangedEvent) {
  connect();
  // Start with the switch on, so an answer reporting false would visibly flip it if the answer
  // were applied.
  daemon->set_notify_on_down(true);
  const std::string off = R"({"notify_on_down":false,"use_system_cloudflared":false})";
  fake_daemon.script("varlo_settings_set", Reply::result(off));
  auto answered = invoke("settings_set", R"({"settings":)" + off + "}");
  ASSERT_TRUE(answered.answer);
  EXPECT_TRUE(answered.answer->ok) << answered.answer->json;
  // Still true after a successful answer whose settings say false.
  EXPECT_TRUE(daemon->notify_on_down());

  auto changed = varlo_rpc::Event::deserialize_from_str(R"({"type":"settings_changed","data":)" + off + "}");
  ASSERT_TRUE(changed);
  // Only the relayed event changes the daemon state's switch.
  daemon::relay_event(fake.shell(), *daemon, *changed);
  EXPECT_FALSE(daemon->notify_on_down());
}

// Where a result's reading changes what the page gets: nulls, defaults, unknown names, time offsets.
TEST_F(CommandTest, DaemonResultsReachThePageAsTheirRecordsWriteThem) {
  struct Case {
    const char* command;
    const char* method;
    const char* payload;
    const char* daemon_result;
    CommandAnswer answer;
  };
  // Each row shows a reading rule: a null optional member is dropped (lan_ip), unknown members go
  // (cloudflared_path), missing members take defaults (usage_counts true, account_id "", accounts
  // []), an offset time is converted to UTC with milliseconds (05:04:05.5+02:00 becomes
  // 03:04:05.500Z), a unit result refuses {}, and an unknown enum value fails with the allowed
  // values listed.
  const Case cases[] = {
      {"sites", "varlo_sites", "{}", "[]", {true, "[]"}},
      {"local_ca",
       "varlo_local_ca",
       "{}",
       R"({"created":true,"trusted":true,"lan_ip":null})",
       {true, R"({"created":true,"trusted":true})"}},
      {"settings_get",
       "varlo_settings_get",
       "{}",
       R"({"notify_on_down":false,"use_system_cloudflared":true,"cloudflared_path":null})",
       {true,
        R"({"notify_on_down":false,"use_system_cloudflared":true,"usage_counts":true,"auto_install_updates":false})"}},
      {"key_verify",
       "varlo_key_verify",
       R"({"token":"t"})",
       R"({"account_id":"a","account_name":"A","zones":[{"id":"z","name":"n","account":"A"}],"present":[],"missing":[]})",
       {true, R"({"account_id":"a","account_name":"A","zones":[{"id":"z","name":"n","account":"A","account_id":""}],)"
              R"("present":[],"missing":[],"accounts":[]})"}},
      {"status",
       "varlo_status",
       "{}",
       R"({"protocol_version":1,"version":"v","pid":1,"started_at":"2026-01-02T05:04:05.5+02:00","socket":"s",)"
       R"("cloudflared":{"source":"missing","below_minimum":false},"sites_running":0,"sites_stopped":0,)"
       R"("sites_failed":0,"clients":[],"online":false})",
       {true, R"({"protocol_version":1,"version":"v","pid":1,"started_at":"2026-01-02T03:04:05.500Z","socket":"s",)"
              R"("cloudflared":{"source":"missing","below_minimum":false},"sites_running":0,"sites_stopped":0,)"
              R"("sites_failed":0,"clients":[],"online":false})"}},
      {"site_remove",
       "varlo_site_remove",
       R"({"id":"s1"})",
       "{}",
       {false, R"({"code":"internal","message":"Parse error: invalid type: map, expected unit at line 1 column 1"})"}},
      {"skills",
       "varlo_skills",
       "{}",
       R"([{"target":"cursor","label":"C","state":"gone","path":"/p"}])",
       {false, R"({"code":"internal","message":"Parse error: unknown variant `gone`, expected one of `installed`, )"
               R"(`outdated`, `detected_not_installed`, `not_detected` at line 1 column 46"})"}},
  };
  connect();
  for (const auto& c : cases) {
    // Each row re-scripts its method before invoking, and all rows share one connection.
    fake_daemon.script(c.method, Reply::result(c.daemon_result));
    EXPECT_EQ(invoke(c.command, c.payload).answer, c.answer) << c.command << " " << c.daemon_result;
  }
}

}  // namespace
}  // namespace varlo::core::testing

namespace varlo::core::testing {
namespace {

using namespace std::chrono_literals;
using varlo_test::Reply;

// A hundred sites calls are issued while the connection is dropped and renewed every ten calls.
// Each call must get exactly one answer, either the empty list or the closed-connection error, and
// no request may be sent twice.
TEST_F(CommandTest, ConcurrentCallsWhileTheDaemonClosesRepeatedlyAreEachAnsweredOnceAndNeverResent) {
  constexpr std::size_t CALLS = 100;
  constexpr std::size_t CLOSE_EVERY = 10;
  // The 1 ms delay keeps replies pending long enough for some closes to land mid-call.
  fake_daemon.script("varlo_sites", Reply::result("[]").after(1ms));
  connect();
  std::mutex mutex;
  std::condition_variable changed;
  // One list per call rather than a flag, so a second answer to the same call is counted and
  // caught below.
  std::vector<std::vector<CommandAnswer>> answers(CALLS);
  std::size_t answered = 0;
  for (std::size_t i = 0; i < CALLS; ++i) {
    // Callbacks may run on other threads, hence the mutex around the shared vectors and counter.
    ASSERT_TRUE(invoke_later("sites", "{}", [&, i](CommandAnswer a) {
      std::lock_guard lock(mutex);
      answers[i].push_back(std::move(a));
      ++answered;
      changed.notify_all();
    }));
    // Fires after calls 9, 19, … 99: ten closes in a hundred calls.
    if (i % CLOSE_EVERY == CLOSE_EVERY - 1) {
      // The daemon closes while calls are under way; a new connection takes the old one's place.
      fake_daemon.close_connections();
      connect();
    }
  }
  {
    std::unique_lock lock(mutex);
    // The predicate counts answers, not distinct calls, so duplicates are found by the per-call
    // size check afterwards.
    ASSERT_TRUE(changed.wait_for(lock, GENEROUS, [&] { return answered >= CALLS; }));
  }
  // Every failed call must carry this reason, not a timeout or a parse error.
  const std::string closed = R"("varlo daemon is not reachable: the daemon closed the connection")";
  std::size_t succeeded = 0;
  for (std::size_t i = 0; i < CALLS; ++i) {
    ASSERT_EQ(answers[i].size(), 1u) << "call " << i;
    const CommandAnswer& a = answers[i].front();
    if (a.ok) {
      EXPECT_EQ(a.json, "[]") << "call " << i;
      ++succeeded;
    } else {
      EXPECT_NE(a.json.find(closed), std::string::npos) << "call " << i << ": " << a.json;
    }
  }
  // No call was sent twice: at most one request per call, and ids are never repeated on a connection.
  auto requests = fake_daemon.requests();
  // Keyed by connection as well as id, because a new connection may reuse ids that an earlier one
  // used.
  std::set<std::pair<std::size_t, std::string>> ids;
  std::size_t sites = 0;
  for (const auto& r : requests) {
    if (r.method != "varlo_sites") continue;
    ++sites;
    EXPECT_TRUE(ids.emplace(r.connection, r.id).second) << "id " << r.id << " resent on connection " << r.connection;
  }
  EXPECT_LE(sites, CALLS);
  // Each success needed a request, so there are at least as many requests as successes, and at
  // most one per call.
  EXPECT_GE(sites, succeeded);
}

}  // namespace
}  // namespace varlo::core::testing
