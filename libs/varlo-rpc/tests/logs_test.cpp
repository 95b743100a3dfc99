/*
 * Checks reading and writing of the local certificate state, log query, log line and download
 * progress types. Optional fields that are absent or null are left out of the written text, and
 * integer fields are held to the range of their declared width.
 */
#include "varlo_rpc/types/logs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_cases.hpp"
#include "varlo_rpc/types/download.hpp"
#include "varlo_rpc/types/local_ca.hpp"

namespace varlo_rpc {
namespace {

using json::testing::Input;

// Port fields are u16: 65535 is kept, while 65536, -1 and 1.5 fail. Nulls for optional fields and
// unknown members vanish from the output, and a two-element array supplies just the two required
// flags.
TEST(LocalCa, OptionalFieldsLeftOut) {
  const std::string bare = R"({"created":true,"trusted":false})";
  json::testing::expect_in_every_input<LocalCa>({
      {bare, bare},
      {R"({"created":true,"trusted":false,"cert_path":null,"http_port":null,"https_port":null,"lan_ip":null})", bare},
      {R"({"extra":1,"trusted":false,"created":true})", bare},
      {"[true,false]", bare},
      {"[true]", "invalid length 1, expected struct LocalCa with 6 elements"},
      {R"([true,true,null,80,443,"192.168.1.20"])",
       R"({"created":true,"trusted":true,"http_port":80,"https_port":443,"lan_ip":"192.168.1.20"})"},
      {R"({"created":true,"trusted":true,"http_port":65535})", R"({"created":true,"trusted":true,"http_port":65535})"},
      {R"({"created":true,"trusted":true,"http_port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"created":true,"trusted":true,"https_port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"created":true,"trusted":true,"https_port":1.5})", "invalid type: floating point `1.5`, expected u16"},
      {"{}", "missing field `created`"},
  });
  // These outcomes differ by input kind. Text input reports a repeated member as a duplicate,
  // buffered input with a null first value reports the null's type, and text input reports a
  // seventh array element as trailing characters.
  json::testing::expect_outcomes<LocalCa>({
      {Input::text, R"({"created":true,"trusted":false,"trusted":false})", "duplicate field `trusted`"},
      {Input::buffered, R"({"created":true,"trusted":null,"trusted":false})", "invalid type: null, expected a boolean"},
      {Input::text, "[true,false,null,null,null,null,1]", "trailing characters"},
  });
}

// Every field is optional, so an empty object or an empty array gives {}. Output follows the order
// source, level, contains, tail, and a level map must hold exactly one key.
TEST(LogQuery, ReadFromTheParsedArgument) {
  const std::string levels = "one of `debug`, `info`, `warn`, `error`";
  json::testing::expect_outcomes<LogQuery>({
      {Input::parsed, "{}", "{}"},
      {Input::parsed, "[]", "{}"},
      {Input::parsed, R"([null,"warn"])", R"({"level":"warn"})"},
      {Input::parsed, R"({"level":{"warn":null},"tail":4294967295,"contains":"GET","source":"blog"})",
       R"({"source":"blog","level":"warn","contains":"GET","tail":4294967295})"},
      {Input::parsed, R"([null,null,null,null,null])", "invalid length 5, expected fewer elements in array"},
      {Input::parsed, R"({"level":"WARN"})", "unknown variant `WARN`, expected " + levels},
      {Input::parsed, R"({"level":"Warn"})", "unknown variant `Warn`, expected " + levels},
      {Input::parsed, R"({"level":{"warn":null,"error":null}})", "invalid value: map, expected map with a single key"},
      {Input::parsed, R"({"level":3})", "invalid type: integer `3`, expected string or map"},
      {Input::parsed, R"({"tail":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {Input::parsed, R"({"tail":-1})", "invalid value: integer `-1`, expected u32"},
      {Input::parsed, R"("blog")", "invalid type: string \"blog\", expected struct LogQuery"},
  });
  // A default LogQuery writes no members at all, even inside a list.
  EXPECT_EQ(*json::to_json(std::vector<LogQuery>{LogQuery{}}), "[{}]");
}

// The microsecond fraction .000001 is kept as written. With `message` and `at` both missing, `at`
// is reported because it comes first.
TEST(LogLine, AllFieldsRequired) {
  const std::string line = R"({"at":"2026-01-02T03:04:05.000001Z","level":"info","source":"daemon","message":"up"})";
  json::testing::expect_in_every_input<LogLine>({
      {line, line},
      {R"(["2026-01-02T03:04:05.000001Z","info","daemon","up"])", line},
      {R"(["2026-01-02T03:04:05.000001Z","info","daemon"])",
       "invalid length 3, expected struct LogLine with 4 elements"},
      {json::testing::without(line, {"message"}), "missing field `message`"},
      {json::testing::without(line, {"message", "at"}), "missing field `at`"},
      {R"({"level":"trace",)" + json::testing::without(line, {"level"}).substr(1),
       "unknown variant `trace`, expected one of `debug`, `info`, `warn`, `error`"},
  });
  EXPECT_EQ(json::testing::outcome<std::vector<LogLine>>(Input::text, "[" + line + "," + line + "]"),
            "[" + line + "," + line + "]");
}

// `total` is optional and is written after `downloaded`, which accepts the full u64 range. An
// empty array fails at length 0 because `downloaded` comes first.
TEST(DownloadProgress, TotalMayBeUnknown) {
  json::testing::expect_in_every_input<DownloadProgress>({
      {R"({"downloaded":5})", R"({"downloaded":5})"},
      {R"({"total":10,"downloaded":5})", R"({"downloaded":5,"total":10})"},
      {R"({"downloaded":18446744073709551615})", R"({"downloaded":18446744073709551615})"},
      {"[7]", R"({"downloaded":7})"},
      {"[]", "invalid length 0, expected struct DownloadProgress with 2 elements"},
      {R"({"downloaded":-5})", "invalid value: integer `-5`, expected u64"},
  });
}

}  // namespace
}  // namespace varlo_rpc
