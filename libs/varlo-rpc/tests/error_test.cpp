/*
 * Checks TunnelError: how it is built from each kind of ClientError, how its failure body is
 * written, and how it and ErrorCode are read from JSON. An error response whose data reads as a
 * TunnelError yields that error. Every other failure becomes DaemonDown or Internal, with a
 * message taken from the failure.
 */
#include "varlo_rpc/error.hpp"

#include <gtest/gtest.h>

namespace varlo_rpc {
namespace {

struct MappingCase {
  const char* what;
  ClientError failure;
  TunnelError expected;
};

// Data that does not read as a TunnelError, because the code is in the wrong case or message is
// missing, falls back to internal with the outer message, and so does absent data. The JSON-RPC
// code, whether -32000 or 1, plays no part. Transport and restart_needed failures both become
// DaemonDown, with the reason prefixed and a start hint; a parse failure gains a prefix.
TEST(FromClientError, MapsEveryKind) {
  const MappingCase cases[] = {
      {"data with an unknown member",
       ClientError::error_response(-32000, "outer",
                                   R"({"code":"not_found","message":"no site","hint":"varlo ls","extra":1})"),
       {ErrorCode::NotFound, "no site", "varlo ls", {}}},
      {"data as a positional array", ClientError::error_response(-32000, "outer", R"(["conflict","busy"])"),
       {ErrorCode::Conflict, "busy", {}, {}}},
      {"all four fields", ClientError::error_response(1, "outer", R"({"code":"token_revoked","message":"m","hint":"h","account":"acc"})"),
       {ErrorCode::TokenRevoked, "m", "h", "acc"}},
      {"code in another case", ClientError::error_response(-32000, "outer", R"({"code":"NotFound","message":"inner"})"),
       TunnelError::internal("outer")},
      {"data without message", ClientError::error_response(-32000, "outer", R"({"code":"not_found"})"),
       TunnelError::internal("outer")},
      {"no data", ClientError::error_response(-32601, "Method not found"), TunnelError::internal("Method not found")},
      {"transport", ClientError::transport("connection reset"),
       {ErrorCode::DaemonDown, "varlo daemon is not reachable: connection reset", "varlo daemon start", {}}},
      {"restart needed", ClientError::restart_needed("connection reset"),
       {ErrorCode::DaemonDown, "varlo daemon is not reachable: connection reset", "varlo daemon start", {}}},
      {"parse", ClientError::parse("missing field `id` at line 1 column 2"),
       TunnelError::internal("Parse error: missing field `id` at line 1 column 2")},
      {"time-out", ClientError::request_timeout(), TunnelError::internal("Request timeout")},
      {"other", ClientError::other("Invalid subscription ID"), TunnelError::internal("Invalid subscription ID")},
  };
  for (const auto& c : cases) EXPECT_EQ(TunnelError::from_client_error(c.failure), c.expected) << c.what;
}

// The display form wraps the reason in wording of its own, but the mapped message uses only the
// bare reason.
TEST(FromClientError, RestartNeededNeverShowsTheClientsOwnWording) {
  auto failure = ClientError::restart_needed("broken pipe");
  EXPECT_EQ(failure.display(), "The background task closed broken pipe; restart required");
  auto e = TunnelError::from_client_error(failure);
  EXPECT_EQ(e.message.find("The background task closed "), std::string::npos);
  EXPECT_EQ(e.message.find("; restart required"), std::string::npos);
}

// Keys come out in alphabetical order (account, code, hint, message), and an absent hint or
// account is left out.
TEST(TunnelErrorBody, MembersInKeyOrderOnlyWhenPresent) {
  EXPECT_EQ(json::to_text(TunnelError::internal("boom").to_failure_body()), R"({"code":"internal","message":"boom"})");
  EXPECT_EQ(json::to_text(TunnelError::daemon_down("not connected").to_failure_body()),
            R"({"code":"daemon_down","hint":"varlo daemon start","message":"varlo daemon is not reachable: not connected"})");
  TunnelError all{ErrorCode::NoAccount, "m", "h", "a"};
  EXPECT_EQ(json::to_text(all.to_failure_body()), R"({"account":"a","code":"no_account","hint":"h","message":"m"})");
}

TEST(ErrorCodeWire, EveryNameReadsBackInBothForms) {
  const auto& names = json::enum_of<ErrorCode>.wire_names;
  ASSERT_EQ(names.size(), 15u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // wire_names is indexed by enumerator value, so casting i gives the matching code.
    auto code = static_cast<ErrorCode>(i);
    EXPECT_EQ(json::from_json<ErrorCode>("\"" + std::string(names[i]) + "\""), code);
    // A one-key object with a null value reads as the same code.
    EXPECT_EQ(json::from_json<ErrorCode>("{\"" + std::string(names[i]) + "\":null}"), code);
    EXPECT_EQ(*json::to_json(code), "\"" + std::string(names[i]) + "\"");
  }
  const std::string all =
      "one of `usage`, `not_found`, `already_exists`, `daemon_down`, `token_revoked`, `missing_permission`, "
      "`no_account`, `conflict`, `cloudflared_missing`, `cloudflared`, `rate_limited`, `origin_unreachable`, "
      "`network`, `cloudflare_api`, `internal`";
  // substr(1, 8) drops the opening quote and keeps the eight letters, giving Internal or INTERNAL
  // for the expected message.
  for (auto bad : {"\"Internal\"", "\"INTERNAL\""})
    EXPECT_EQ(json::from_json<ErrorCode>(bad).error().message(),
              "unknown variant `" + std::string(bad).substr(1, 8) + "`, expected " + all);
}

// An array needs at least code and message, since a two-element array reads elsewhere; the error
// still reports four elements.
TEST(TunnelErrorRead, ShortArraysAndWrongTypes) {
  EXPECT_EQ(json::from_json<TunnelError>("[]").error().message(),
            "invalid length 0, expected struct TunnelError with 4 elements");
  EXPECT_EQ(json::from_json<TunnelError>("[\"usage\"]").error().message(),
            "invalid length 1, expected struct TunnelError with 4 elements");
  EXPECT_EQ(json::from_json<TunnelError>("true").error().message(),
            "invalid type: boolean `true`, expected struct TunnelError");
  EXPECT_EQ(json::from_json<TunnelError>(R"({"message":"m"})").error().message(), "missing field `code`");
}

}  // namespace
}  // namespace varlo_rpc
