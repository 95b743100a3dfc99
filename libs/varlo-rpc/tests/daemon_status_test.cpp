/*
 * Checks how the daemon status record, and the cloudflared info it contains, are read from and
 * written to JSON. Each case pairs an input text with either the text it writes back or the exact
 * error message that reading it produces, and the codec_cases helper runs every case through its
 * own set of input forms. These records accept an object keyed by member name as well as a
 * positional array in declaration order.
 */
#include "varlo_rpc/types/daemon_status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_cases.hpp"

namespace varlo_rpc {
namespace {

using json::testing::Input;

TEST(CloudflaredInfo, OptionalFieldsAndPositions) {
  // The minimal object holds only the two required members, and it is also what a record with
  // every optional member absent writes back as.
  const std::string bare = R"({"source":"managed","below_minimum":false})";
  // Key order in the input does not matter, and a null optional member reads as absent and is left
  // out when writing. A positional array reads with seven elements, or with six when the last
  // optional one is dropped; shorter arrays fail with the length error.
  json::testing::expect_in_every_input<CloudflaredInfo>({
      {bare, bare},
      {R"({"below_minimum":false,"path":null,"source":"managed"})", bare},
      {R"(["system","/usr/bin/cloudflared","2025.1.0","/usr/bin/cloudflared","2025.1.0",true,"2026.2.0"])",
       R"({"source":"system","path":"/usr/bin/cloudflared","version":"2025.1.0","system_path":"/usr/bin/cloudflared",)"
       R"("system_version":"2025.1.0","below_minimum":true,"update_available":"2026.2.0"})"},
      {R"(["missing",null,null,null,null,false])", R"({"source":"missing","below_minimum":false})"},
      {R"(["missing",null,null,null,null])", "invalid length 5, expected struct CloudflaredInfo with 7 elements"},
      {R"(["managed"])", "invalid length 5, expected struct CloudflaredInfo with 7 elements"},
      {"[]", "invalid length 0, expected struct CloudflaredInfo with 7 elements"},
      {R"({"source":"managed"})", "missing field `below_minimum`"},
      {R"({"path":"/x"})", "missing field `source`"},
      {R"({"source":"managed","below_minimum":null})", "invalid type: null, expected a boolean"},
      {R"({"source":"managed","below_minimum":false,"path":3})", "invalid type: integer `3`, expected path string"},
  });
}

TEST(CloudflaredSource, WireNames) {
  // Text shared by both unknown-variant errors below.
  const std::string three = "one of `managed`, `system`, `missing`";
  // Wire names are lower case and matched exactly, and a one-key object with a null value reads as
  // the same unit variant.
  json::testing::expect_in_every_input<CloudflaredSource>({
      {R"("system")", R"("system")"},
      {R"({"system":null})", R"("system")"},
      {R"("System")", "unknown variant `System`, expected " + three},
      {R"("SYSTEM")", "unknown variant `SYSTEM`, expected " + three},
  });
}

// A full status used as the baseline: pid is 4294967295, the largest u32, so the range case below
// fails just one above it.
const std::string STATUS =
    R"({"protocol_version":3,"version":"1.4.0","pid":4294967295,"started_at":"2026-01-02T03:04:05Z",)"
    R"("socket":"/run/user/1000/varlo.sock","cloudflared":{"source":"managed","below_minimum":false},)"
    R"("sites_running":1,"sites_stopped":2,"sites_failed":0,"clients":[{"kind":"desktop"},{"kind":"cli","name":"x"}],)"
    R"("online":true})";

TEST(DaemonStatus, EveryFieldRequired) {
  // Unknown members are skipped, and an array reads with all eleven elements but fails with ten.
  // When both online and protocol_version are missing, the error names protocol_version. Each
  // splice drops the first character, the opening brace, so that a new member can be put in front.
  json::testing::expect_in_every_input<DaemonStatus>({
      {STATUS, STATUS},
      {R"({"unknown":[1,2],)" + json::testing::reversed(STATUS).substr(1), STATUS},
      {R"([3,"1.4.0",4294967295,"2026-01-02T03:04:05Z","/s",["managed",null,null,null,null,false],1,2,0,[],true])",
       R"({"protocol_version":3,"version":"1.4.0","pid":4294967295,"started_at":"2026-01-02T03:04:05Z",)"
       R"("socket":"/s","cloudflared":{"source":"managed","below_minimum":false},"sites_running":1,)"
       R"("sites_stopped":2,"sites_failed":0,"clients":[],"online":true})"},
      {R"([3,"1.4.0",4294967295,"2026-01-02T03:04:05Z","/s",["managed",null,null,null,null,false],1,2,0,[]])",
       "invalid length 10, expected struct DaemonStatus with 11 elements"},
      {json::testing::without(STATUS, {"clients"}), "missing field `clients`"},
      {json::testing::without(STATUS, {"online", "protocol_version"}), "missing field `protocol_version`"},
      {R"({"pid":4294967296,)" + json::testing::without(STATUS, {"pid"}).substr(1),
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"online":null,)" + json::testing::without(STATUS, {"online"}).substr(1),
       "invalid type: null, expected a boolean"},
  });
}

TEST(DaemonStatus, WritingAPathThatIsNotUnicodeFails) {
  // Start from the baseline so that only the path differs.
  auto status = json::from_json<DaemonStatus>(STATUS);
  ASSERT_TRUE(status);
  // A lone 0xff byte cannot appear in UTF-8, so this path has no JSON string form.
  status->cloudflared.system_path = std::filesystem::path("/opt/\xff/cloudflared");
  // Writing fails with the same message for the whole status and for the nested record alone.
  EXPECT_EQ(json::to_json(*status).error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(json::to_json(status->cloudflared).error().message, "path contains invalid UTF-8 characters");
}

TEST(ListeningPort, PortRangeAndAbsentProcess) {
  // Port is a u16, so 65535 is accepted and 65536 rejected; process is optional, so a one-element
  // array reads.
  json::testing::expect_in_every_input<ListeningPort>({
      {R"({"port":65535,"process":"node"})", R"({"port":65535,"process":"node"})"},
      {R"({"port":65536})", "invalid value: integer `65536`, expected u16"},
      {"[8080]", R"({"port":8080})"},
      {"[]", "invalid length 0, expected struct ListeningPort with 2 elements"},
  });
  // An empty list reads and writes back as an empty list.
  EXPECT_EQ(json::testing::outcome<std::vector<ListeningPort>>(Input::text, "[]"), "[]");
}

}  // namespace
}  // namespace varlo_rpc
