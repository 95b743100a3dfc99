/*
 * Checks how the account, key, permission, zone, token-check and domain-group types are read from
 * JSON and written back. Each case pairs an input with either the exact text written after reading
 * it or the exact error. expect_in_every_input applies a case to every Input kind, while
 * expect_outcomes names one kind. Structs are accepted as objects in any member order or as
 * positional arrays, and they are written as objects in declaration order.
 */
#include "varlo_rpc/types/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_cases.hpp"
#include "varlo_rpc/types/domains.hpp"

namespace varlo_rpc {
namespace {

using json::testing::Input;

// This is the written form, with zone_count at the u32 maximum; an absent permission list is
// written back as an empty `missing` array.
const std::string ACCOUNT = R"({"id":"a1","name":"Acme","zone_count":4294967295,"tunnel_count":2,"missing":[]})";

// Leaving `missing` out, either from the object or as the fifth array element, gives an empty
// list, but an explicit null is rejected. One more than the u32 maximum fails, and a permission
// given as a single-key map with null is written back as a plain string.
TEST(CloudflareAccount, MissingPermissionsDefaultToEmpty) {
  json::testing::expect_in_every_input<CloudflareAccount>({
      {R"({"id":"a1","name":"Acme","zone_count":4294967295,"tunnel_count":2})", ACCOUNT},
      {R"(["a1","Acme",4294967295,2])", ACCOUNT},
      {R"(["a1","Acme",4294967295])", "invalid length 3, expected struct CloudflareAccount with 5 elements"},
      {R"({"id":"a1","name":"Acme","zone_count":4294967296,"tunnel_count":2})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a1","name":"Acme","zone_count":1,"tunnel_count":2,"missing":null})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"a1","name":"Acme","zone_count":1,"tunnel_count":2,"missing":["dns_edit",{"zone_read":null}]})",
       R"({"id":"a1","name":"Acme","zone_count":1,"tunnel_count":2,"missing":["dns_edit","zone_read"]})"},
  });
}

// When several fields are missing, the error names the first in declaration order, so removing
// `missing` and `health` reports `health`. A four-element array fails, and variant names must
// match in case.
TEST(ApiKey, EveryFieldRequired) {
  const std::string key = R"({"name":"work","added_at":"2026-01-02T03:04:05Z","accounts":[)" + ACCOUNT +
                          R"(],"health":"needs_scope","missing":["tunnel_edit"]})";
  json::testing::expect_in_every_input<ApiKey>({
      {key, key},
      {json::testing::reversed(key), key},
      {json::testing::without(key, {"missing"}), "missing field `missing`"},
      {json::testing::without(key, {"missing", "health"}), "missing field `health`"},
      {R"(["work","2026-01-02T03:04:05Z",[],"connected"])", "invalid length 4, expected struct ApiKey with 5 elements"},
      {R"(["work","2026-01-02T03:04:05Z",[],"connected",[]])",
       R"({"name":"work","added_at":"2026-01-02T03:04:05Z","accounts":[],"health":"connected","missing":[]})"},
      {R"(["work","2026-01-02T03:04:05Z",[],"Connected",[]])",
       "unknown variant `Connected`, expected one of `connected`, `needs_scope`, `token_revoked`, `unknown`"},
  });
}

// Only the snake_case wire names are accepted, either as a string or as a single-key map with
// null. Other spellings fail, and the error lists all four names.
TEST(Permission, WireNamesOnly) {
  const std::string four = "one of `tunnel_edit`, `dns_edit`, `zone_read`, `account_settings_read`";
  json::testing::expect_in_every_input<Permission>({
      {R"({"dns_edit":null})", R"("dns_edit")"},
      {R"("account_settings_read")", R"("account_settings_read")"},
      {R"("DnsEdit")", "unknown variant `DnsEdit`, expected " + four},
      {R"("DNS_EDIT")", "unknown variant `DNS_EDIT`, expected " + four},
  });
}

// Extra object members such as `remember` are dropped. A short array and a long array fail with
// different messages: the short one states the expected count, while the long one only asks for
// fewer elements.
TEST(AddKeyAndRenameKey, ReadFromTheParsedArgument) {
  json::testing::expect_outcomes<AddKey>({
      {Input::parsed, R"(["work","tok"])", R"({"name":"work","token":"tok"})"},
      {Input::parsed, R"({"token":"tok","name":"work","remember":true})", R"({"name":"work","token":"tok"})"},
      {Input::parsed, R"(["work"])", "invalid length 1, expected struct AddKey with 2 elements"},
      {Input::parsed, R"(["work","tok","x"])", "invalid length 3, expected fewer elements in array"},
      {Input::parsed, R"({"name":"work"})", "missing field `token`"},
      {Input::parsed, "5", "invalid type: integer `5`, expected struct AddKey"},
  });
  // Members may come in any order, and the output puts `from` before `to`.
  json::testing::expect_outcomes<RenameKey>({
      {Input::parsed, R"({"to":"new","from":"old"})", R"({"from":"old","to":"new"})"},
      {Input::parsed, "{}", "missing field `from`"},
      {Input::parsed, R"(["old"])", "invalid length 1, expected struct RenameKey with 2 elements"},
      {Input::parsed, "true", "invalid type: boolean `true`, expected struct RenameKey"},
  });
}

// An absent account_id becomes an empty string and is written out, whether the object omits it or
// the array stops after three elements. Null is not taken as absent.
TEST(Zone, AccountIdDefaultsToEmptyText) {
  json::testing::expect_in_every_input<Zone>({
      {R"({"id":"z1","name":"example.com","account":"Acme"})",
       R"({"id":"z1","name":"example.com","account":"Acme","account_id":""})"},
      {R"(["z1","example.com","Acme"])", R"({"id":"z1","name":"example.com","account":"Acme","account_id":""})"},
      {R"(["z1","example.com"])", "invalid length 2, expected struct Zone with 4 elements"},
      {R"({"id":"z1","name":"example.com","account":"Acme","account_id":null})",
       "invalid type: null, expected a string"},
  });
}

// Leaving out `accounts` writes an empty list. With three required fields removed, the error names
// `zones`, the first of them.
TEST(TokenCheck, AccountsDefaultToEmptyList) {
  const std::string check =
      R"({"account_id":"a1","account_name":"Acme","zones":[{"id":"z1","name":"example.com","account":"Acme",)"
      R"("account_id":"a1"}],"present":["zone_read"],"missing":["dns_edit"],"accounts":[]})";
  json::testing::expect_in_every_input<TokenCheck>({
      {json::testing::without(check, {"accounts"}), check},
      {R"({"token":"secret",)" + check.substr(1), check},  // a member it does not declare is not written again
      {R"(["a1","Acme",[],[],[]])",
       R"({"account_id":"a1","account_name":"Acme","zones":[],"present":[],"missing":[],"accounts":[]})"},
      {R"(["a1","Acme",[],[]])", "invalid length 4, expected struct TokenCheck with 6 elements"},
      {json::testing::without(check, {"zones", "present", "missing"}), "missing field `zones`"},
      {R"({"accounts":null,)" + json::testing::without(check, {"accounts"}).substr(1),
       "invalid type: null, expected a sequence"},
  });
}

// The nested account reference reads from either an object or a two-element array. A flat array of
// the group's own fields fails, because its first element must be that reference. A list of groups
// round-trips unchanged.
TEST(DomainGroup, AccountInEitherForm) {
  const std::string group = R"({"account":{"id":"a1","name":"Acme"},"key":"work","zones":[]})";
  json::testing::expect_in_every_input<DomainGroup>({
      {group, group},
      {R"({"zones":[],"key":"work","account":["a1","Acme"]})", group},
      {json::testing::without(group, {"key"}), "missing field `key`"},
      {R"(["a1","work",[]])", "invalid type: string \"a1\", expected struct CloudflareAccountRef"},
  });
  EXPECT_EQ(json::testing::outcome<std::vector<DomainGroup>>(Input::text, "[" + group + "]"), "[" + group + "]");
}

}  // namespace
}  // namespace varlo_rpc
