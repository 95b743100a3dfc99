/*
 * Checks how Site and its parts, and the create, update and target-check messages, are read from
 * JSON and written back. FULL and MINIMAL are the written texts. The tests build variants of them
 * by reversing, by removing members with `without`, or by prepending members through substr(1),
 * which drops the opening brace. Most cases hold for every input kind, and the rest show where
 * text, buffered and parsed input give different errors.
 */
#include "varlo_rpc/types/site.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_cases.hpp"
#include "varlo_rpc/types/site_requests.hpp"

namespace varlo_rpc {
namespace {

using json::testing::Input;
using json::testing::outcome;

// Every field is present, with `requests` at the u64 maximum and a problem whose retry_at is
// written without a fraction.
const std::string FULL =
    R"({"id":"blog.example.com","kind":"domain","address":"blog.example.com",)"
    R"("urls":["https://blog.example.com","http://blog.example.com"],"target":"http://127.0.0.1:3000",)"
    R"("status":"rate_limited","enabled":true,"auto_start":false,"account":{"id":"acc1","name":"Acme"},)"
    R"("key":"work","started_at":"2026-03-01T12:00:00.250Z",)"
    R"("problem":{"code":"rate_limited","message":"slow down","retry_at":"2026-03-01T12:01:00Z"},)"
    R"("started_by":{"kind":"cli","name":"agent"},"requests":18446744073709551615})";

// The five optional fields absent.
const std::string MINIMAL =
    R"({"id":"q1","kind":"quick","urls":[],"target":"3000","status":"stopped","enabled":false,"auto_start":true,)"
    R"("started_by":{"kind":"desktop"},"requests":0})";

// Splices the given raw JSON text in as the status value, so tests can supply invalid tokens as
// well as other variant forms.
std::string with_status(const std::string& status) {
  return R"({"id":"q1","kind":"quick","urls":[],"target":"3000","status":)" + status +
         R"(,"enabled":false,"auto_start":true,"started_by":{"kind":"desktop"},"requests":0})";
}

// Nulls for the five optional fields mean the same as leaving them out. The 14-element array form
// with nulls at those positions also gives MINIMAL.
TEST(Site, RoundTripsInDeclarationOrderFromEveryInput) {
  json::testing::expect_in_every_input<Site>({
      {FULL, FULL},
      {json::testing::reversed(FULL), FULL},
      {MINIMAL, MINIMAL},
      {R"({"address":null,"account":null,"key":null,"started_at":null,"problem":null,)" + MINIMAL.substr(1), MINIMAL},
      {R"(["q1","quick",null,[],"3000","stopped",false,true,null,null,null,null,{"kind":"desktop"},0])", MINIMAL},
      {R"({"Status":"running",)" + MINIMAL.substr(1), MINIMAL},  // a key in another case is skipped
  });
}

// A short positional array is reported at the index of its first missing required element.
// ["q1","quick"] fails as length 3 because the optional `address` at index 2 is counted, and
// dropping only `requests` gives 13. Missing fields are named in declaration order, so removing
// `requests` and `urls` reports `urls`.
TEST(Site, ReadFailures) {
  const std::string six = "one of `starting`, `running`, `stopped`, `app_not_running`, `failed`, `rate_limited`";
  json::testing::expect_in_every_input<Site>({
      {json::testing::without(MINIMAL, {"enabled"}), "missing field `enabled`"},
      {json::testing::without(MINIMAL, {"requests", "urls"}), "missing field `urls`"},
      {json::testing::without(MINIMAL, {"started_by"}), "missing field `started_by`"},
      {json::testing::without(MINIMAL, {"status"}), "missing field `status`"},
      {R"({"Status":"running",)" + json::testing::without(MINIMAL, {"status"}).substr(1), "missing field `status`"},
      {R"({"urls":null,)" + json::testing::without(MINIMAL, {"urls"}).substr(1),
       "invalid type: null, expected a sequence"},
      {R"({"requests":-1,)" + json::testing::without(MINIMAL, {"requests"}).substr(1),
       "invalid value: integer `-1`, expected u64"},
      {R"({"requests":1.5,)" + json::testing::without(MINIMAL, {"requests"}).substr(1),
       "invalid type: floating point `1.5`, expected u64"},
      {R"(["q1","quick"])", "invalid length 3, expected struct Site with 14 elements"},
      {R"(["q1","quick",null,[],"3000","stopped",false,true,null,null,null,null,{"kind":"desktop"}])",
       "invalid length 13, expected struct Site with 14 elements"},
      {"true", "invalid type: boolean `true`, expected struct Site"},
      {with_status(R"("Running")"), "unknown variant `Running`, expected " + six},
      {with_status(R"({"running":null})"), with_status(R"("running")")},
      {R"({"kind":"Quick",)" + json::testing::without(MINIMAL, {"kind"}).substr(1),
       "unknown variant `Quick`, expected one of `local`, `quick`, `domain`"},
      {R"({"problem":{"code":"network"},)" + MINIMAL.substr(1), "missing field `message`"},
      {R"({"problem":["network"],)" + MINIMAL.substr(1),
       "invalid length 1, expected struct TunnelProblem with 3 elements"},
      {R"({"problem":[],)" + MINIMAL.substr(1), "invalid length 0, expected struct TunnelProblem with 3 elements"},
      {R"({"problem":"network",)" + MINIMAL.substr(1),
       "invalid type: string \"network\", expected struct TunnelProblem"},
      {R"({"started_at":"2026-13-01T00:00:00Z",)" + MINIMAL.substr(1), "input is out of range"},
  });
}

// Text input fails at the token level: a status of 1 gives only "expected value", where buffered
// input gives a type error. Buffered input also accepts an empty object as the payload of a
// variant map. A fifteen-element array fails in three different ways, one per input kind.
TEST(Site, FailuresThatDependOnTheInputKind) {
  const std::string fifteen =
      R"(["q1","quick",null,[],"3000","stopped",false,true,null,null,null,null,{"kind":"desktop"},0,1])";
  json::testing::expect_outcomes<Site>({
      {Input::text, R"({"status":"stopped","status":"stopped",)" + MINIMAL.substr(1), "duplicate field `status`"},
      {Input::buffered, R"({"status":"stopped","status":"stopped",)" + MINIMAL.substr(1), "duplicate field `status`"},
      {Input::text, with_status("1"), "expected value"},
      {Input::buffered, with_status("1"), "invalid type: integer `1`, expected string or map"},
      {Input::text, with_status(R"({"running":{}})"), "invalid type: map, expected unit"},
      {Input::buffered, with_status(R"({"running":{}})"), with_status(R"("running")")},
      {Input::buffered, with_status("{}"), "invalid value: map, expected map with a single key"},
      {Input::buffered, with_status(R"({"running":null,"failed":null})"),
       "invalid value: map, expected map with a single key"},
      {Input::text, fifteen, "trailing characters"},
      {Input::parsed, fifteen, "invalid length 15, expected fewer elements in array"},
      {Input::buffered, fifteen, "invalid length 15, expected 14 elements in sequence"},
  });
  // Passing true adds the position: the status value 1 starts at column 62 of with_status's text.
  EXPECT_EQ(outcome<Site>(Input::text, with_status("1"), true), "expected value at line 1 column 62");
}

// One bad element fails the whole list with that element's error rather than returning the rest.
// Whitespace around an empty list is ignored.
TEST(Site, AListFailsAsAWhole) {
  const std::string list = "[" + MINIMAL + "," + json::testing::without(MINIMAL, {"id"}) + "]";
  EXPECT_EQ(outcome<std::vector<Site>>(Input::text, list), "missing field `id`");
  EXPECT_EQ(outcome<std::vector<Site>>(Input::text, "[" + MINIMAL + "," + FULL + "]"),
            "[" + MINIMAL + "," + FULL + "]");
  EXPECT_EQ(outcome<std::vector<Site>>(Input::text, " [ ] "), "[]");
}

// retry_at is optional and null counts as absent. A time with an offset is stored in UTC, so 14:00
// at +02:00 is written as 12:00Z.
TEST(TunnelProblem, PositionalArrayAndAbsentRetry) {
  json::testing::expect_in_every_input<TunnelProblem>({
      {R"(["network","offline"])", R"({"code":"network","message":"offline"})"},
      {R"(["network","offline",null])", R"({"code":"network","message":"offline"})"},
      {R"({"message":"x","code":"internal","retry_at":"2026-03-01T14:00:00+02:00"})",
       R"({"code":"internal","message":"x","retry_at":"2026-03-01T12:00:00Z"})"},
      {R"({"code":"internal"})", "missing field `message`"},
  });
}

// A variant may be a string or a single-key map whose value is null. Any other value, a sequence,
// or a map with two keys fails, and names are written in lower case.
TEST(SiteKind, ReadFromAParsedValue) {
  json::testing::expect_outcomes<SiteKind>({
      {Input::parsed, R"("domain")", R"("domain")"},
      {Input::parsed, R"({"domain":null})", R"("domain")"},
      {Input::parsed, R"({"domain":1})", "invalid type: integer `1`, expected unit"},
      {Input::parsed, R"("Domain")", "unknown variant `Domain`, expected one of `local`, `quick`, `domain`"},
      {Input::parsed, "[]", "invalid type: sequence, expected string or map"},
      {Input::parsed, R"({"domain":null,"local":null})", "invalid value: map, expected map with a single key"},
  });
  EXPECT_EQ(*json::to_json(std::vector<SiteKind>{SiteKind::Local, SiteKind::Quick, SiteKind::Domain}),
            R"(["local","quick","domain"])");
}

// `name` is optional and null means the same as absent, while `auto_start` defaults to false but
// rejects null. In the array form, ["quick"] and ["quick",null] both fail as length 2, the index
// of the required `target`.
TEST(CreateSite, ReadFromTheParsedArgument) {
  json::testing::expect_outcomes<CreateSite>({
      {Input::parsed, R"({"target":"3000","kind":"local"})", R"({"kind":"local","target":"3000","auto_start":false})"},
      {Input::parsed, R"({"kind":"local","target":"3000","auto_start":null})",
       "invalid type: null, expected a boolean"},
      {Input::parsed, R"({"kind":"local","target":"3000","name":null})",
       R"({"kind":"local","target":"3000","auto_start":false})"},
      {Input::parsed, R"({"auto_start":true,"target":"x","name":"a.example.com","kind":{"domain":null},"z":1})",
       R"({"kind":"domain","name":"a.example.com","target":"x","auto_start":true})"},
      {Input::parsed, R"(["quick",null,"3000"])", R"({"kind":"quick","target":"3000","auto_start":false})"},
      {Input::parsed, "[]", "invalid length 0, expected struct CreateSite with 4 elements"},
      {Input::parsed, R"(["quick"])", "invalid length 2, expected struct CreateSite with 4 elements"},
      {Input::parsed, R"(["quick",null])", "invalid length 2, expected struct CreateSite with 4 elements"},
      {Input::parsed, R"(["quick",null,"3000",true,1])", "invalid length 5, expected fewer elements in array"},
      {Input::parsed, R"({"kind":3,"target":"x"})", "invalid type: integer `3`, expected string or map"},
      {Input::parsed, R"({"kind":"local","target":5})", "invalid type: integer `5`, expected a string"},
      {Input::parsed, R"({"kind":"local","target":"x","name":false})",
       "invalid type: boolean `false`, expected a string"},
      {Input::parsed, R"({"target":"x"})", "missing field `kind`"},
      {Input::parsed, R"({"kind":"local"})", "missing field `target`"},
      {Input::parsed, "7", "invalid type: integer `7`, expected struct CreateSite"},
  });
}

// Both fields are optional and null counts as absent, so nothing unset is written. An unknown
// member is dropped.
TEST(UpdateSite, AbsentFieldsAreNotSent) {
  json::testing::expect_outcomes<UpdateSite>({
      {Input::parsed, "{}", "{}"},
      {Input::parsed, "[]", "{}"},
      {Input::parsed, R"({"target":null,"auto_start":null})", "{}"},
      {Input::parsed, R"([null,true])", R"({"auto_start":true})"},
      {Input::parsed, R"({"target":"4000","other":1})", R"({"target":"4000"})"},
      {Input::parsed, R"([null,true,1])", "invalid length 3, expected fewer elements in array"},
      {Input::parsed, R"({"auto_start":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {Input::parsed, R"({"target":1})", "invalid type: integer `1`, expected a string"},
      {Input::parsed, "1", "invalid type: integer `1`, expected struct UpdateSite"},
  });
  EXPECT_EQ(*json::to_json(UpdateSite{}), "{}");
  // Aggregate initialisation leaves target empty and sets auto_start, so only auto_start is
  // written.
  EXPECT_EQ(*json::to_json(UpdateSite{{}, true}), R"({"auto_start":true})");
}

// Read from text input only; the output puts reachable before message.
TEST(TargetCheck, ReadFromTheDaemonsAnswer) {
  json::testing::expect_outcomes<TargetCheck>({
      {Input::text, R"({"message":"ok","reachable":true})", R"({"reachable":true,"message":"ok"})"},
      {Input::text, R"([false,"refused"])", R"({"reachable":false,"message":"refused"})"},
      {Input::text, R"({"reachable":true})", "missing field `message`"},
      {Input::text, "[true]", "invalid length 1, expected struct TargetCheck with 2 elements"},
      {Input::text, "null", "invalid type: null, expected struct TargetCheck"},
  });
}

}  // namespace
}  // namespace varlo_rpc
