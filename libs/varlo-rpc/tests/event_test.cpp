/*
 * Exercises the JSON codec for Event, a tagged union written as an object with a "type" tag and,
 * for variants that carry something, a "data" payload. A table of every variant, with its wire tag
 * and payload text, drives round trips through the object form in both member orders, the
 * two-element array form and a padded form with unknown members. Each form is read from text, from
 * a parsed value and from a buffered value, and each must write back the canonical text. Further
 * tests pin the exact failure message and position for each read error. They also cover how a
 * payload met before its tag is captured and then read under buffered rules, and how nesting depth
 * is counted in that case.
 */
#include "varlo_rpc/types/event.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec_cases.hpp"

namespace varlo_rpc {
namespace {

using json::testing::Input;
using json::testing::outcome;

// Splices the status member in raw so later tests can swap the usual string for a one-key map or a
// number without restating the other members of the site payload.
std::string site_with_status(const std::string& status) {
  return R"({"id":"q1","kind":"quick","urls":[],"target":"3000","status":)" + status +
         R"(,"enabled":true,"auto_start":false,"started_by":{"kind":"cli","name":"agent"},"requests":3})";
}

// Expected outputs are compared against this string. So a site read with status {"running":{}}
// that writes back as this shows the map form being normalised to the plain string.
const std::string SITE = site_with_status(R"("running")");

// One row per variant: the kind the read must yield, the wire tag, and the payload text written
// after "data".
struct VariantCase {
  Event::Kind kind;
  std::string wire;
  std::string data;  // empty for the variants that carry nothing
};

// Eleven rows, one per kind, in the same order as the eleven wire names that the unknown-variant
// messages below spell out.
const VariantCase VARIANTS[] = {
    {Event::Kind::SiteChanged, "site_changed", SITE},
    {Event::Kind::SiteRemoved, "site_removed", R"({"id":"q1"})"},
    {Event::Kind::Log, "log", R"({"at":"2026-01-02T03:04:05Z","level":"warn","source":"q1","message":"slow"})"},
    {Event::Kind::DownloadProgress, "download_progress", R"({"downloaded":10,"total":20})"},
    {Event::Kind::CloudflaredChanged, "cloudflared_changed", R"({"source":"system","below_minimum":true})"},
    {Event::Kind::KeysChanged, "keys_changed", ""},
    {Event::Kind::SettingsChanged, "settings_changed",
     R"({"notify_on_down":false,"use_system_cloudflared":false,"usage_counts":true,"auto_install_updates":false})"},
    {Event::Kind::LocalCaChanged, "local_ca_changed", R"({"created":true,"trusted":true,"https_port":443})"},
    {Event::Kind::Action, "action", R"({"by":{"kind":"cli","name":"agent"},"description":"started q1"})"},
    {Event::Kind::Online, "online", R"({"online":true})"},
    {Event::Kind::DaemonStopping, "daemon_stopping", ""},
};

// Builds the canonical text: the tag always comes first and "data" is added only for a non-empty
// payload. For example, KeysChanged gives {"type":"keys_changed"} and Online gives
// {"type":"online","data":{"online":true}}.
std::string written(const VariantCase& v) {
  return R"({"type":")" + v.wire + "\"" + (v.data.empty() ? "" : R"(,"data":)" + v.data) + "}";
}

// Each of the eleven variants is tried in five forms and three input kinds, 165 reads in all, and
// every one must both yield the row's kind and write back exactly the canonical text.
TEST(Event, EveryVariantInEveryFormReadsTheSameEvent) {
  for (const auto& v : VARIANTS) {
    const std::string canonical = written(v);
    // Outside the canonical form, every form needs a value in the data slot. Variants that carry
    // nothing therefore get a literal null there, while the canonical text leaves the member out.
    const std::string data = v.data.empty() ? "null" : v.data;
    const std::string forms[] = {
        canonical,
        R"({"data":)" + data + R"(,"type":")" + v.wire + "\"}",
        R"({"type":")" + v.wire + R"(","data":)" + data + "}",
        "[\"" + v.wire + "\"," + data + "]",
        " { \"x\" : [1, {\"y\": null}], \"data\" : " + data + " , \"z\" : 2 , \"type\" : \"" + v.wire +
            "\" , \"w\":{} } ",
    };
    for (const auto& form : forms) {
      for (Input in : {Input::text, Input::parsed, Input::buffered}) {
        auto e = json::testing::read_as<Event>(in, form);
        ASSERT_TRUE(e) << json::testing::name_of(in) << ": " << form << ": " << e.error().to_string();
        EXPECT_EQ(e->kind(), v.kind) << form;
        // Comparing the written text with the canonical one shows that unknown members are
        // dropped, the members come back in tag-then-data order, and the array form becomes an
        // object.
        EXPECT_EQ(*json::to_json(*e), canonical) << json::testing::name_of(in) << ": " << form;
      }
    }
  }
}

TEST(Event, WritesTypeBeforeDataAndNoDataForTheEmptyVariants) {
  std::string out;
  // The three serialize calls append to the same string, so the expected text is three objects
  // back to back with no separator.
  ASSERT_TRUE((Event{Event::KeysChanged{}}).serialize(out));
  ASSERT_TRUE((Event{Event::Online{true}}).serialize(out));
  ASSERT_TRUE((Event{Event::DaemonStopping{}}).serialize(out));
  EXPECT_EQ(out, R"({"type":"keys_changed"}{"type":"online","data":{"online":true}}{"type":"daemon_stopping"})");
  // A payload of online:false compares equal to a default-constructed Online, so that is the
  // member's default value.
  EXPECT_EQ(Event::deserialize_from_str(R"({"type":"online","data":{"online":false}})"), (Event{Event::Online{}}));

  // The path holds byte 0xff, which cannot start a UTF-8 sequence, so writing this event must
  // fail.
  Event bad{CloudflaredInfo{CloudflaredSource::System, std::filesystem::path("/\xff"), {}, {}, {}, false, {}}};
  // Serialising into a non-empty string checks that a failed write leaves the earlier contents
  // untouched, with no partial text appended.
  std::string kept = "prefix";
  EXPECT_EQ(bad.serialize(kept).error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(kept, "prefix");
}

struct ErrorCase {
  std::string input;
  std::string error;  // read from JSON text, with its position
};

// Positions point at the byte where the reader noticed the fault. For example, the repeated "type"
// is reported at column 23, the closing quote of the second key, before its value is read. With
// text input, a tag that is null or a number fails as a syntax error ("expected value") rather
// than with a type message.
TEST(Event, ReadFailuresFromTextInTheOrderMet) {
  // The expected list follows the declaration order of the variants, which is the order the table
  // above uses.
  const std::string eleven =
      "one of `site_changed`, `site_removed`, `log`, `download_progress`, `cloudflared_changed`, `keys_changed`, "
      "`settings_changed`, `local_ca_changed`, `action`, `online`, `daemon_stopping`";
  const ErrorCase cases[] = {
      // Not an event at all.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {R"("online")", "invalid type: string \"online\", expected adjacently tagged enum Event at line 1 column 8"},
      {"null", "invalid type: null, expected adjacently tagged enum Event at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum Event at line 1 column 1"},
      // Missing members.
      {"{}", "missing field `type` at line 1 column 2"},
      {R"({"data":{"online":true}})", "missing field `type` at line 1 column 24"},
      {R"({"type":"log"})", "missing field `data` at line 1 column 14"},
      // Repeated members: reported before the repeated value is looked at.
      {R"({"type":"online","type":"online","data":{"online":true}})", "duplicate field `type` at line 1 column 23"},
      {R"({"type":"online","data":{"online":true},"data":1})", "duplicate field `data` at line 1 column 46"},
      {R"({"data":1,"data":2,"type":"online"})", "duplicate field `data` at line 1 column 16"},
      {R"({"data":{"online":true},"type":"online","type":"online"})", "duplicate field `type` at line 1 column 46"},
      // A payload that fails is reported even when a second tag follows.
      {R"({"type":"online","data":{"online":1},"type":"online"})",
       "invalid type: integer `1`, expected a boolean at line 1 column 35"},
      // The tag's value.
      {R"({"type":"Online","data":{"online":true}})",
       "unknown variant `Online`, expected " + eleven + " at line 1 column 16"},
      {R"({"data":{"online":tru},"type":"Online"})", "expected ident at line 1 column 22"},
      {R"({"type":null,"data":1})", "expected value at line 1 column 9"},
      {R"({"type":5})", "expected value at line 1 column 9"},
      // Payloads that carry nothing take null only.
      {R"({"type":"keys_changed","data":{}})",
       "invalid type: map, expected unit variant Event::KeysChanged at line 1 column 30"},
      {R"({"type":"daemon_stopping","data":[]})",
       "invalid type: sequence, expected unit variant Event::DaemonStopping at line 1 column 33"},
      // The inline payload records are objects only.
      {R"({"type":"action","data":[{"kind":"cli"},"x"]})",
       "invalid type: sequence, expected struct variant Event::Action at line 1 column 24"},
      {R"({"type":"site_removed","data":"q1"})",
       "invalid type: string \"q1\", expected struct variant Event::SiteRemoved at line 1 column 34"},
      {R"({"type":"online","data":null})",
       "invalid type: null, expected struct variant Event::Online at line 1 column 28"},
      {R"({"type":"online","data":{"online":true,"online":false}})", "duplicate field `online` at line 1 column 47"},
      {R"({"type":"action","data":{}})", "missing field `by` at line 1 column 26"},
      {R"({"type":"action","data":{"by":{"kind":"agent"}}})",
       "unknown variant `agent`, expected one of `desktop`, `cli`, `daemon` at line 1 column 45"},
      // Extra members are skipped, but only when well-formed.
      {R"({"x":[1,,2],"type":"keys_changed"})", "expected value at line 1 column 9"},
      // The array form.
      {"[]", "invalid length 0, expected adjacently tagged enum Event at line 1 column 1"},
      {R"(["keys_changed"])", "invalid length 1, expected adjacently tagged enum Event at line 1 column 15"},
      {R"([{"online":null},{"online":true}])", "invalid type: map, expected variant identifier at line 1 column 1"},
      {R"([null,null])", "invalid type: null, expected variant identifier at line 1 column 5"},
      {R"(["Online",null])", "unknown variant `Online`, expected " + eleven + " at line 1 column 9"},
      {R"(["online",{"online":true},1])", "trailing characters at line 1 column 27"},
      {R"(["online",{"online":true},])", "trailing comma at line 1 column 27"},
      {R"(["action",["cli","x"]])",
       "invalid type: sequence, expected struct variant Event::Action at line 1 column 10"},
  };
  // Here the expected strings end with their position; the later calls that omit the last argument
  // compare bare messages only.
  for (const auto& c : cases)
    EXPECT_EQ(outcome<Event>(Input::text, c.input, true), c.error) << c.input;
}

// Besides a plain string, the tag may be a one-key object naming the variant, and the payload may
// still come first. In the array form the same shape fails with "expected variant identifier", as
// the failure table shows.
TEST(Event, TagAsOneKeyObjectInTheObjectFormOnly) {
  EXPECT_EQ(outcome<Event>(Input::text, R"({"type":{"online":null},"data":{"online":true}})"),
            R"({"type":"online","data":{"online":true}})");
  EXPECT_EQ(outcome<Event>(Input::text, R"({"data":null,"type":{"keys_changed":null}})"), R"({"type":"keys_changed"})");
}

// A payload read from a buffered value has no position of its own: it takes the place where the reading of the
// event object stops, after the tag's value and its blanks, and after the closing brace when the tag came last.
TEST(Event, BufferedPayloadFailuresTakeThePositionAfterTheTag) {
  const ErrorCase cases[] = {
      {R"({"data":{"online":1},"type":"online"  })",
       "invalid type: integer `1`, expected a boolean at line 1 column 39"},
      {R"({"data":{"online":1},"type":"online" ,"x":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 37"},
      {"{\"data\":{},\n\"type\":\"keys_changed\"}",
       "invalid type: map, expected unit variant Event::KeysChanged at line 2 column 22"},
      {R"({"data":[{"kind":"cli"},"x"],"type":"action"})",
       "invalid type: sequence, expected struct variant Event::Action at line 1 column 45"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome<Event>(Input::text, c.input, true), c.error) << c.input;
}

// Where the payload came before its tag, it is read as a buffered value, with that input's own rules.
TEST(Event, PayloadBeforeTagFollowsTheBufferedRules) {
  // Builds a site_changed event with the same site text placed after the tag, where it is read
  // straight from the text, or before it, where it is captured first.
  auto site_event = [](const std::string& site, bool data_first) {
    return data_first ? R"({"data":)" + site + R"(,"type":"site_changed"})"
                      : R"({"type":"site_changed","data":)" + site + "}";
  };
  // A positional site with 15 elements, one more than the 14 the site record takes. Read straight,
  // the 15th element is met as "trailing characters"; captured, the whole array's length is judged
  // instead.
  const std::string fifteen =
      R"(["q1","quick",null,[],"3000","running",true,false,null,null,null,null,{"kind":"cli"},3,"extra"])";
  // A one-key map form of the status with a non-null inner value. Straight text rejects the inner
  // {} as not a unit, while the buffered read accepts it and writes the plain "running" back.
  const std::string unit_status = site_with_status(R"({"running":{}})");
  // A numeric status fails as a syntax error when read from text, but as a type error naming what
  // was expected when read from the captured value.
  const std::string numeric_status = site_with_status("1");

  EXPECT_EQ(outcome<Event>(Input::text, site_event(fifteen, false)), "trailing characters");
  EXPECT_EQ(outcome<Event>(Input::text, site_event(fifteen, true)),
            "invalid length 15, expected 14 elements in sequence");
  EXPECT_EQ(outcome<Event>(Input::text, site_event(unit_status, false)), "invalid type: map, expected unit");
  EXPECT_EQ(outcome<Event>(Input::text, site_event(unit_status, true)),
            R"({"type":"site_changed","data":)" + SITE + "}");
  EXPECT_EQ(outcome<Event>(Input::text, site_event(numeric_status, false)), "expected value");
  EXPECT_EQ(outcome<Event>(Input::text, site_event(numeric_status, true)),
            "invalid type: integer `1`, expected string or map");

  // Settings defaults are the same in both orders.
  const std::string settings = R"({"notify_on_down":true,"use_system_cloudflared":false})";
  // Only two of the four settings are given, so the other two must take the same defaults whether
  // the payload was captured or read straight.
  EXPECT_EQ(outcome<Event>(Input::text, R"({"data":)" + settings + R"(,"type":"settings_changed"})"),
            outcome<Event>(Input::text, R"({"type":"settings_changed","data":)" + settings + "}"));
}

// The event object counts one level; a payload captured before its tag counts every container in it, while the
// same payload read straight from the text skips unknown members without counting them.
TEST(Event, DepthOfACapturedPayload) {
  // Inserts a member "x" holding `arrays` nested empty arrays at the start of the site object;
  // substr(1) drops SITE's own opening brace so the rest follows the new member.
  auto event = [](int arrays, bool data_first) {
    std::string site = R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "," + SITE.substr(1);
    return data_first ? R"({"data":)" + site + R"(,"type":"site_changed"})"
                      : R"({"type":"site_changed","data":)" + site + "}";
  };
  // Counted in the captured case: the event object (1), the site object (1) and 125 arrays make
  // 127 open containers, the most the budget allows. With 126 arrays the count reaches 128 and
  // fails.
  EXPECT_EQ(outcome<Event>(Input::text, event(125, true)), R"({"type":"site_changed","data":)" + SITE + "}");
  EXPECT_EQ(outcome<Event>(Input::text, event(126, true)), "recursion limit exceeded");
  // With the tag first, the site is read from the text and "x" is skipped as an unknown member, so
  // the same 126 levels pass.
  EXPECT_EQ(outcome<Event>(Input::text, event(126, false)), R"({"type":"site_changed","data":)" + SITE + "}");
}

TEST(Event, ParsedAndBufferedValues) {
  // Messages for parsed and buffered inputs differ for the same text. For example, a surplus third
  // array element is "expected fewer elements in array" from a parsed value, but "expected 2
  // elements in sequence" from a buffered one.
  json::testing::expect_outcomes<Event>({
      {Input::parsed, R"(["online",{"online":true},1])", "invalid length 3, expected fewer elements in array"},
      {Input::buffered, R"(["online",{"online":true},1])", "invalid length 3, expected 2 elements in sequence"},
      {Input::parsed, R"([1,{"online":true}])", "invalid type: integer `1`, expected variant identifier"},
      {Input::parsed, R"(["keys_changed"])", "invalid length 1, expected adjacently tagged enum Event"},
      {Input::buffered, "[]", "invalid length 0, expected adjacently tagged enum Event"},
      {Input::parsed, R"("online")", "invalid type: string \"online\", expected adjacently tagged enum Event"},
      {Input::parsed, R"({"data":{"online":true}})", "missing field `type`"},
      {Input::parsed, R"({"type":"log"})", "missing field `data`"},
      {Input::parsed, R"({"type":1})", "invalid type: integer `1`, expected string or map"},
      {Input::buffered, R"({"type":"online","type":"online","data":{"online":true}})", "duplicate field `type`"},
      {Input::buffered, R"({"data":{"online":1},"data":{"online":true},"type":"online"})", "duplicate field `data`"},
      {Input::buffered, R"({"type":"keys_changed","data":{}})",
       "invalid type: map, expected unit variant Event::KeysChanged"},
      {Input::parsed, R"({"type":"Online","data":null})",
       "unknown variant `Online`, expected one of `site_changed`, `site_removed`, `log`, `download_progress`, "
       "`cloudflared_changed`, `keys_changed`, `settings_changed`, `local_ca_changed`, `action`, `online`, "
       "`daemon_stopping`"},
  });
  // Neither non-text input tracks byte offsets, so their errors must carry no position at all.
  for (Input in : {Input::parsed, Input::buffered}) {
    auto failed = json::testing::read_as<Event>(in, R"({"type":"log"})");
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().position()) << "no position of its own: " << json::testing::name_of(in);
  }
}

}  // namespace
}  // namespace varlo_rpc
