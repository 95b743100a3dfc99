/*
 * Checks the JSON writer's output for strings, timestamps, filesystem paths and floats, and checks
 * the timestamp reader. Each outcome is compared as exact text, and that includes error messages.
 */
#include "varlo_rpc/json/writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc::json {
namespace {

TEST(JsonWriter, EscapesExactlyQuoteBackslashAndControls) {
  std::string out;
  write_string(out, "q\"b\\n\n\x1f/\xC3\xA9\x7f\b\t\f\r\x01");
  EXPECT_EQ(out, "\"q\\\"b\\\\n\\n\\u001f/\xC3\xA9\x7f\\b\\t\\f\\r\\u0001\"");
}

struct TimestampCase {
  UtcTimestamp t;
  std::string text;
};

// Fraction digits come in groups of three, only as many as needed: 250,000,000 ns gives .250,
// 250,000 ns gives .000250, and 1 ns gives all nine digits. A second of 60 is kept, and years
// outside four digits carry a sign.
TEST(JsonWriter, TimestampsWithFractionDigitsAsNeeded) {
  const TimestampCase cases[] = {
      {UtcTimestamp::from_civil(2026, 3, 1, 12, 0, 0), "\"2026-03-01T12:00:00Z\""},
      {UtcTimestamp::from_civil(2026, 3, 1, 12, 0, 0, 250'000'000), "\"2026-03-01T12:00:00.250Z\""},
      {UtcTimestamp::from_civil(2026, 3, 1, 12, 0, 0, 250'000), "\"2026-03-01T12:00:00.000250Z\""},
      {UtcTimestamp::from_civil(2026, 3, 1, 12, 0, 0, 1), "\"2026-03-01T12:00:00.000000001Z\""},
      {UtcTimestamp::from_civil(2016, 12, 31, 23, 59, 60, 500'000'000), "\"2016-12-31T23:59:60.500Z\""},
      {UtcTimestamp::from_civil(1969, 12, 31, 23, 59, 59), "\"1969-12-31T23:59:59Z\""},
      {UtcTimestamp::from_civil(12026, 1, 1, 0, 0, 0), "\"+12026-01-01T00:00:00Z\""},
      {UtcTimestamp::from_civil(-1, 1, 1, 0, 0, 0), "\"-0001-01-01T00:00:00Z\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*to_json(c.t), c.text);
    if (c.text[1] != '+' && c.text[1] != '-') {  // years 0 to 9999 read back
      auto back = from_json<UtcTimestamp>(c.text);
      ASSERT_TRUE(back) << c.text << ": " << back.error().to_string();
      EXPECT_EQ(*back, c.t) << c.text;
    }
  }
}

struct TimestampReadCase {
  std::string text;
  std::string expected;  // the UTC form written back, or the failure
};

// Any offset is folded into UTC, so 14:00 at +02:00 is written 12:00Z and 00:30 at -01:30 is
// written 02:00Z. Failures inside the string are reported at its closing quote, so each
// 22-character input fails at column 22.
TEST(JsonReader, TimestampsWithAnyOffset) {
  const TimestampReadCase cases[] = {
      {"\"2026-05-01T14:00:00+02:00\"", "\"2026-05-01T12:00:00Z\""},
      {"\"2026-05-01T00:30:00-01:30\"", "\"2026-05-01T02:00:00Z\""},
      {"\"2026-05-01T14:00:00.123456789Z\"", "\"2026-05-01T14:00:00.123456789Z\""},
      {"\"2026-05-01X14:00:00Z\"", "input contains invalid characters at line 1 column 22"},
      {"\"2026-05-01T14:00\"", "premature end of input at line 1 column 18"},
      {"\"2026-05-01T14:00:00Zjunk\"", "trailing input at line 1 column 26"},
      {"\"2026-13-01T14:00:00Z\"", "input is out of range at line 1 column 22"},
      {"\"2026-02-30T14:00:00Z\"", "input is out of range at line 1 column 22"},
      {"17", "invalid type: integer `17`, expected an RFC 3339 formatted date and time string at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto t = from_json<UtcTimestamp>(c.text);
    EXPECT_EQ(t ? *to_json(*t) : t.error().to_string(), c.expected) << c.text;
  }
}

// A path whose bytes are not valid UTF-8 makes write_json fail without appending anything, so the
// '[' already in out stays as it was. A valid path containing a space is written as a plain
// string.
TEST(JsonWriter, PathThatIsNotUtf8FailsAndLeavesOutputAlone) {
  std::string out = "[";
  auto ok = write_json(out, std::filesystem::path("/tmp/\xff.txt"));
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(out, "[");
  EXPECT_EQ(*to_json(std::filesystem::path("/tmp/a b")), "\"/tmp/a b\"");
}

// Floats get the fewest digits that read back to the same value, in positional form with at least
// one fractional digit. 2^64 gives 17 significant digits padded with zeros, and 1e-7 is spelled
// out rather than given an exponent.
TEST(JsonWriter, FloatRenderingUsesFewestDigitsInPositionalForm) {
  EXPECT_EQ(messages::render_float(1.0), "1.0");
  EXPECT_EQ(messages::render_float(-0.0), "-0.0");
  EXPECT_EQ(messages::render_float(0.1), "0.1");
  EXPECT_EQ(messages::render_float(18446744073709551616.0), "18446744073709552000.0");
  EXPECT_EQ(messages::render_float(1e-7), "0.0000001");
  EXPECT_EQ(messages::render_float(123.456), "123.456");
  EXPECT_EQ(messages::render_float(-2.5e-3), "-0.0025");
}

}  // namespace
}  // namespace varlo_rpc::json
