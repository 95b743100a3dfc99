/*
 * Exercises the JSON text reader and the values it builds. It covers every syntax message with its
 * line and column, the position given to a value of the wrong kind, and white space around the
 * document. It also covers escape and UTF-8 decoding, the nesting budget, the skipping of unknown
 * members without recursion, and how parsed values and buffered content differ on duplicate keys.
 * It checks which number kind each literal becomes as well. The last test slides each special
 * character through every offset of strings up to 40 plain bytes, so that the block-wise string
 * scan is checked at block edges.
 */
#include "varlo_rpc/json/text_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/client.hpp"

namespace varlo_rpc::json {
namespace {

struct SyntaxCase {
  std::string text;
  std::string error;
};

// Every syntax message at least once, with where it was noticed.
TEST(JsonSyntax, MessagesAndPositions) {
  // Columns count bytes from 1 and name the byte where the fault was noticed; at end of input that
  // is the last byte. So "[1" reports column 2, "nulx" reports column 4 at the x, and only the
  // empty text reports column 0.
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru e", "expected ident at line 1 column 4"},
      {"[fals]", "expected ident at line 1 column 6"},
      {"[truex]", "expected `,` or `]` at line 1 column 6"},
      {"[t", "EOF while parsing a value at line 1 column 2"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\\"b\\", "EOF while parsing a string at line 1 column 6"},
      {"[x]", "expected value at line 1 column 2"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"1e+", "invalid number at line 1 column 3"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
      // A line feed that fails counts on the line it ends.
      {"\"ab\ncd\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"nul\nl", "expected ident at line 1 column 4"},
      {"[1\n\n,]", "trailing comma at line 3 column 2"},
  };
  for (const auto& c : cases) {
    auto got = parse_value(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().to_string(), c.error) << "input: " << c.text;
  }
}

// A value of the wrong kind is reported after the last byte read before it; column 0 is left to the empty text.
TEST(JsonData, WrongKindPositions) {
  const SyntaxCase cases[] = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {" {}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"\n{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"[[1],{}]", "invalid type: map, expected a sequence at line 1 column 5"},
      {"[[1],\n{}]", "invalid type: map, expected a sequence at line 1 column 6"},
      {"[[1],\n {}]", "invalid type: map, expected a sequence at line 2 column 1"},
  };
  for (const auto& c : cases) {
    // Reading into a list of lists of u32 makes any object a value of the wrong kind.
    auto got = from_json<std::vector<std::vector<std::uint32_t>>>(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().to_string(), c.error) << "input: " << c.text;
  }
}

TEST(JsonSyntax, AcceptsWhiteSpaceAroundTheDocument) {
  auto v = parse_value(" \t\r\n[1, {\"b\": true, \"a\": null}] \n");
  ASSERT_TRUE(v) << v.error().to_string();
  // to_text writes with no white space and with object keys sorted, so "b","a" comes back as
  // "a","b".
  EXPECT_EQ(to_text(*v), "[1,{\"a\":null,\"b\":true}]");
}

TEST(JsonSyntax, DecodesEscapesAndSurrogatePairs) {
  auto v = from_json<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(*v, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonSyntax, RejectsMalformedUtf8) {
  // 0xC3 opens a two-byte sequence, so the next byte must be a continuation byte; 0x28 is not, and
  // the read fails.
  auto v = from_json<std::string>("\"\xC3\x28\"");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "invalid unicode code point");
}

// Containers read into values count against the budget of 128; the 128th fails.
TEST(JsonDepth, BudgetOf127OpenContainers) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 127 nested arrays fit; the 128th opening bracket is the one reported, at column 128.
  EXPECT_TRUE(parse_value(nested(127)));
  auto deep = parse_value(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 128");
}

// Skipped values are checked for syntax only and use no stack, however deep.
TEST(JsonDepth, SkipsDeepValuesUnderUnknownKeysWithoutRecursion) {
  // ClientInfo reads with only "kind" present, so the deep "junk" member is skipped entirely. At
  // 100,000 levels it would exhaust the stack if skipping recursed.
  const int depth = 100'000;
  std::string text = "{\"junk\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"kind\":\"cli\"}";
  auto v = from_json<ClientInfo>(text);
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(v->kind, ClientKind::Cli);

  // Without the closing brackets, the skip meets a comma where a value must start, so syntax is
  // still checked inside skipped values.
  std::string broken = "{\"junk\":" + std::string(depth, '[') + ",\"kind\":\"cli\"}";
  auto bad = from_json<ClientInfo>(broken);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "expected value");
}

TEST(JsonDepth, SkippedNumbersAreNotRangeChecked) {
  // 1e999 would fail as out of range if read as a number, as "[1e400]" does above, but a skipped
  // member is only checked for syntax.
  auto v = from_json<ClientInfo>("{\"big\":1e999,\"kind\":\"desktop\"}");
  ASSERT_TRUE(v) << v.error().to_string();
}

// parse_value keeps one member per key, the later one winning, in sorted order. parse_content
// keeps every member in input order, duplicates included, which is what lets buffered reads report
// duplicate fields.
TEST(JsonValue, ParsedObjectsAreSortedWithUniqueKeys) {
  auto v = parse_value("{\"b\":1,\"a\":2,\"b\":3}");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_text(*v), "{\"a\":2,\"b\":3}");
  auto c = parse_content("{\"b\":1,\"a\":2,\"b\":3}");
  ASSERT_TRUE(c);
  EXPECT_EQ(to_text(*c), "{\"b\":1,\"a\":2,\"b\":3}");
}

struct NumberCase {
  std::string text;
  Number expected;
};

// Integers that fit u64 become unsigned and negative integers that fit i64 become signed. Anything
// past those ranges, or written with a fraction or an exponent, becomes a float. "-0" is a float
// -0.0, and "1e-400" underflows to 0.0 rather than failing.
TEST(JsonValue, NumberKinds) {
  const NumberCase cases[] = {
      {"0", Number::of_unsigned(0)},
      {"18446744073709551615", Number::of_unsigned(18446744073709551615ull)},
      {"18446744073709551616", Number::of_float(18446744073709551616.0)},
      {"-1", Number::of_signed(-1)},
      {"-9223372036854775808", Number::of_signed(INT64_MIN)},
      {"-9223372036854775809", Number::of_float(-9223372036854775809.0)},
      {"-0", Number::of_float(-0.0)},
      {"1.0", Number::of_float(1.0)},
      {"1e2", Number::of_float(100.0)},
      {"1e-400", Number::of_float(0.0)},
  };
  for (const auto& c : cases) {
    auto v = parse_value(c.text);
    ASSERT_TRUE(v) << c.text;
    ASSERT_NE(v->as_number(), nullptr);
    EXPECT_EQ(v->as_number()->kind, c.expected.kind) << c.text;
    // Text forms are compared as well as kinds, so the stored value must also write back the same
    // as the expected number.
    EXPECT_EQ(to_text(*v), to_text(Value(c.expected))) << c.text;
  }
}

}  // namespace
}  // namespace varlo_rpc::json

namespace varlo_rpc::json {
namespace {

struct SpecialCase {
  std::string raw;      // as it stands in the JSON text
  std::string decoded;  // what it reads as
};

// Plain runs of text are scanned in blocks; an escape, a non-ASCII character or a raw control character must be
// found at every offset, before, across and after a block boundary.
TEST(JsonString, SpecialCharactersAtEveryOffset) {
  const SpecialCase specials[] = {
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\n", "\n"},
      {"\\u00e9", "\xC3\xA9"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x80\xBA", "\xE2\x80\xBA"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
  };
  // Lengths 0 to 40 of plain bytes, with the special character placed at every split point, run
  // each special character across all offsets within and past a block.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      const std::string before(at, 'a'), after(length - at, 'b');
      for (const auto& s : specials) {
        auto v = from_json<std::string>("\"" + before + s.raw + after + "\"");
        ASSERT_TRUE(v) << length << "/" << at << ": " << v.error().to_string();
        EXPECT_EQ(*v, before + s.decoded + after) << length << "/" << at;
      }
      // A raw 0x01 must fail at its own column. The opening quote is column 1 and `at` letters
      // follow it, so the control byte sits at column at + 2.
      auto bad = from_json<std::string>("\"" + before + "\x01" + after + "\"");
      ASSERT_FALSE(bad);
      EXPECT_EQ(bad.error().to_string(),
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                    std::to_string(at + 2));
      // Without the closing quote, the scan must reach the end of the text and report an
      // unterminated string whatever the length.
      auto unterminated = from_json<std::string>("\"" + before + after);
      ASSERT_FALSE(unterminated);
      EXPECT_EQ(unterminated.error().message(), "EOF while parsing a string");
    }
  }
}

}  // namespace
}  // namespace varlo_rpc::json
