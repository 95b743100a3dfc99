/*
 * Exercises the record and enumeration codec rules on sample types declared here rather than on
 * protocol records. Writing follows declaration order, and the tests check how absent, null,
 * unknown and repeated members are read and the positional-array form. They also pin the failure
 * messages for each of the three input kinds, integer range checks and depth counting. Finally
 * they cover reading into a value already filled, keys out of declaration order, timestamp forms
 * and escaped keys. Gadget combines required, optional and defaulted fields of every value kind;
 * Single, Widths, Solo and Pair each isolate one rule.
 */
#include "varlo_rpc/json/codec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec_cases.hpp"
#include "varlo_rpc/types/client.hpp"

// A record of every value kind, to test the codec's rules apart from any one protocol record.
namespace varlo_rpc::json::sample {

// Wire names differ from the declared names, so reading "Red" fails while "red" succeeds.
enum class Colour : std::uint8_t { Red, DarkBlue, Green };

constexpr auto enum_decl(std::type_identity<Colour>) {
  return enumeration<Colour>("Colour", TYPES_MODULE, "")
      .with(variant("Red", "red"), variant("DarkBlue", "dark_blue"), variant("Green", "green"));
}

// With one variant, the unknown-variant message names it alone; with two it says "x or y"; with
// three or more it says "one of".
enum class Solo : std::uint8_t { Only };
constexpr auto enum_decl(std::type_identity<Solo>) {
  return enumeration<Solo>("Solo", TYPES_MODULE, "").with(variant("Only", "only"));
}

enum class Pair : std::uint8_t { Left, Right };
constexpr auto enum_decl(std::type_identity<Pair>) {
  return enumeration<Pair>("Pair", TYPES_MODULE, "").with(variant("Left", "left"), variant("Right", "right"));
}

struct Gadget {
  std::string id;
  std::optional<std::string> label;
  Colour colour{};
  std::vector<std::string> tags;
  bool enabled = true;
  std::uint16_t port = 0;
  std::optional<UtcTimestamp> seen_at;
  std::optional<ClientInfo> owner;
  bool operator==(const Gadget&) const = default;
};

// Required fields must be present. Optional ones may be absent or null, and they are left out on
// writing when empty. Defaulted ones take their default when absent and are always written, so
// tags:[] and enabled:true appear in every output. The declaration order fixes both the written
// order and the positional-array order.
constexpr auto record_decl(std::type_identity<Gadget>) {
  return record<Gadget>("Gadget", TYPES_MODULE, "")
      .with(required_field("id", &Gadget::id), optional_field("label", &Gadget::label),
            required_field("colour", &Gadget::colour), defaulted_field("tags", &Gadget::tags),
            defaulted_field("enabled", &Gadget::enabled), required_field("port", &Gadget::port),
            optional_field("seen_at", &Gadget::seen_at), optional_field("owner", &Gadget::owner));
}

// One field, which checks the singular "1 element" in the short-array message.
struct Single {
  std::uint32_t n = 0;
  bool operator==(const Single&) const = default;
};
constexpr auto record_decl(std::type_identity<Single>) {
  return record<Single>("Single", TYPES_MODULE, "").with(required_field("n", &Single::n));
}

// Three widths so that each unsigned range check can be failed on its own while the other two
// fields stay valid.
struct Widths {
  std::uint16_t a = 0;
  std::uint32_t b = 0;
  std::uint64_t c = 0;
};
constexpr auto record_decl(std::type_identity<Widths>) {
  return record<Widths>("Widths", TYPES_MODULE, "")
      .with(required_field("a", &Widths::a), required_field("b", &Widths::b), required_field("c", &Widths::c));
}

}  // namespace varlo_rpc::json::sample

namespace varlo_rpc::json {
namespace {

using sample::Colour;
using sample::Gadget;

// Canonical written text for a full Gadget: the timestamp has three fraction digits and a Z, and
// owner is written with kind before name.
const std::string FULL =
    R"({"id":"g1","label":"Lamp","colour":"dark_blue","tags":["a","b"],"enabled":false,"port":8080,)"
    R"("seen_at":"2026-01-02T03:04:05.250Z","owner":{"kind":"cli","name":"agent"}})";

using testing::Input;
using testing::name_of;
using testing::read_as;

// Keeps the message only, without position, for comparing parsed and buffered results.
std::string message_of(const std::expected<Gadget, ReadError>& r) { return r ? "ok" : r.error().message(); }

TEST(JsonRecord, RoundTripKeepsDeclarationOrder) {
  for (Input kind : {Input::text, Input::parsed, Input::buffered}) {
    auto g = read_as<Gadget>(kind, FULL);
    ASSERT_TRUE(g) << name_of(kind) << ": " << g.error().to_string();
    EXPECT_EQ(*to_json(*g), FULL) << name_of(kind);
  }
}

TEST(JsonRecord, ReverseMemberOrderReadsTheSame) {
  // The offset +02:00 is converted to Z and ".25" is written as ".250", so this differently
  // written input still produces FULL.
  const std::string reversed =
      R"({"owner":{"name":"agent","kind":"cli"},"seen_at":"2026-01-02T05:04:05.25+02:00","port":8080,)"
      R"("enabled":false,"tags":["a","b"],"colour":"dark_blue","label":"Lamp","id":"g1"})";
  auto g = from_json<Gadget>(reversed);
  ASSERT_TRUE(g) << g.error().to_string();
  EXPECT_EQ(*to_json(*g), FULL);
}

TEST(JsonRecord, DefaultsAbsentOptionalsAndUnknownMembers) {
  for (Input kind : {Input::text, Input::parsed, Input::buffered}) {
    // The unknown "x" appears twice without error, and label:null counts as absent, so the output
    // has no label but does have the defaulted tags and enabled.
    auto g = read_as<Gadget>(kind, R"({"x":[1,{"y":null}],"id":"g","label":null,"colour":"red","port":1,"x":7})");
    ASSERT_TRUE(g) << name_of(kind) << ": " << g.error().to_string();
    EXPECT_EQ(*to_json(*g), R"({"id":"g","colour":"red","tags":[],"enabled":true,"port":1})") << name_of(kind);
  }
}

struct ErrorCase {
  std::string input;
  std::string text;      // message from JSON text, position suffix included
  std::string parsed;    // message from a parsed value
  std::string buffered;  // message from a buffered value
};

TEST(JsonRecord, FailuresPerInputKind) {
  // Where the kinds differ: a parsed value keeps only the later duplicate, so it fails later on
  // the missing id. Text reports a number or a map where an enumeration is expected as a syntax
  // error at that byte. Only the buffered read accepts a non-null inner value in the one-key map
  // form.
  const ErrorCase cases[] = {
      // Missing required fields: the first in declaration order is named.
      {R"({"label":"x"})", "missing field `id` at line 1 column 13", "missing field `id`", "missing field `id`"},
      {R"({"id":"x","port":1})", "missing field `colour` at line 1 column 19", "missing field `colour`",
       "missing field `colour`"},
      // A known key twice, even when the first was null.
      {R"({"label":null,"label":"x"})", "duplicate field `label` at line 1 column 21",
       "missing field `id`",  // a parsed value cannot hold a key twice: the later member won
       "duplicate field `label`"},
      // Null for a defaulted or required field.
      {R"({"id":"g","colour":"red","port":1,"tags":null})",
       "invalid type: null, expected a sequence at line 1 column 45", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10",
       "invalid type: null, expected a string", "invalid type: null, expected a string"},
      // Not a record at all.
      {R"("g")", "invalid type: string \"g\", expected struct Gadget at line 1 column 3",
       "invalid type: string \"g\", expected struct Gadget", "invalid type: string \"g\", expected struct Gadget"},
      // Positional arrays: surplus elements and a short array.
      {R"(["g",null,"red",[],true,1,null,null,5])", "trailing characters at line 1 column 37",
       "invalid length 9, expected fewer elements in array", "invalid length 9, expected 8 elements in sequence"},
      {R"(["g",null,"red"])", "invalid length 5, expected struct Gadget with 8 elements at line 1 column 15",
       "invalid length 5, expected struct Gadget with 8 elements",
       "invalid length 5, expected struct Gadget with 8 elements"},
      // A bad list element fails the whole record.
      {R"({"id":"g","colour":"red","port":1,"tags":["a",2]})",
       "invalid type: integer `2`, expected a string at line 1 column 47",
       "invalid type: integer `2`, expected a string", "invalid type: integer `2`, expected a string"},
      // Enumerations.
      {R"({"id":"g","colour":"Red","port":1})",
       "unknown variant `Red`, expected one of `red`, `dark_blue`, `green` at line 1 column 24",
       "unknown variant `Red`, expected one of `red`, `dark_blue`, `green`",
       "unknown variant `Red`, expected one of `red`, `dark_blue`, `green`"},
      // What was met is quoted with its controls escaped, so the message cannot carry them into a log.
      {R"({"id":"g","colour":"R\u001b\u202e","port":1})",
       "unknown variant `R\\x1b\\u{202e}`, expected one of `red`, `dark_blue`, `green` at line 1 column 34",
       "unknown variant `R\\x1b\\u{202e}`, expected one of `red`, `dark_blue`, `green`",
       "unknown variant `R\\x1b\\u{202e}`, expected one of `red`, `dark_blue`, `green`"},
      {R"({"id":"g","colour":"red","port":"a\u0007\"b"})",
       "invalid type: string \"a\\x07\\\"b\", expected u16 at line 1 column 44",
       "invalid type: string \"a\\x07\\\"b\", expected u16", "invalid type: string \"a\\x07\\\"b\", expected u16"},
      {R"({"id":"g","colour":3,"port":1})", "expected value at line 1 column 20",
       "invalid type: integer `3`, expected string or map", "invalid type: integer `3`, expected string or map"},
      {R"({"id":"g","colour":{},"port":1})", "expected value at line 1 column 21",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {R"({"id":"g","colour":{"red":null,"green":null},"port":1})", "expected value at line 1 column 31",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {R"({"id":"g","colour":{"red":{}},"port":1})", "invalid type: map, expected unit at line 1 column 26",
       "invalid type: map, expected unit", "ok"},
  };
  for (const auto& c : cases) {
    auto t = from_json<Gadget>(c.input);
    EXPECT_EQ(t ? "ok" : t.error().to_string(), c.text) << c.input;
    EXPECT_EQ(message_of(read_as<Gadget>(Input::parsed, c.input)), c.parsed) << c.input;
    auto b = read_as<Gadget>(Input::buffered, c.input);
    EXPECT_EQ(message_of(b), c.buffered) << c.input;
    if (!b) {
      // Errors from buffered values must carry no position.
      EXPECT_FALSE(b.error().position().has_value()) << "buffered values carry no position of their own";
    }
  }
}

TEST(JsonRecord, PositionalArrayEndingAfterLastRequiredField) {
  // Six elements reach port, the last required field, so the two trailing optional fields may be
  // left off and stay absent.
  auto g = from_json<Gadget>(R"(["g",null,"red",["t"],false,9])");
  ASSERT_TRUE(g) << g.error().to_string();
  EXPECT_EQ(*to_json(*g), R"({"id":"g","colour":"red","tags":["t"],"enabled":false,"port":9})");
  auto s = from_json<sample::Single>("[]");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "invalid length 0, expected struct Single with 1 element");
}

TEST(JsonRecord, EnumerationForms) {
  for (Input kind : {Input::text, Input::parsed, Input::buffered}) {
    // Both enumeration forms read from every input kind: the plain string and a one-key map whose
    // value is null.
    EXPECT_EQ(read_as<Colour>(kind, "\"green\""), Colour::Green) << name_of(kind);
    EXPECT_EQ(read_as<Colour>(kind, "{\"dark_blue\":null}"), Colour::DarkBlue) << name_of(kind);
  }
  EXPECT_EQ(from_json<sample::Solo>("\"x\"").error().message(), "unknown variant `x`, expected `only`");
  EXPECT_EQ(from_json<sample::Pair>("\"x\"").error().message(), "unknown variant `x`, expected `left` or `right`");
}

struct IntegerCase {
  std::string input;
  std::string expected;
};

TEST(JsonRecord, IntegerRanges) {
  // Floats are rejected by type even when integral, so -0, 1.0 and 12e1 all fail. A 20-digit
  // literal above 18446744073709551615 is parsed as a float and reported in rounded form.
  const IntegerCase cases[] = {
      {R"({"a":65535,"b":4294967295,"c":18446744073709551615})", "ok"},
      {R"({"a":65536,"b":0,"c":0})", "invalid value: integer `65536`, expected u16"},
      {R"({"a":-1,"b":0,"c":0})", "invalid value: integer `-1`, expected u16"},
      {R"({"a":1.0,"b":0,"c":0})", "invalid type: floating point `1.0`, expected u16"},
      {R"({"a":-0,"b":0,"c":0})", "invalid type: floating point `-0.0`, expected u16"},
      {R"({"a":0,"b":4294967296,"c":0})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"a":0,"b":0,"c":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"a":0,"b":0,"c":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"a":0,"b":0.5,"c":0})", "invalid type: floating point `0.5`, expected u32"},
      {R"({"a":true,"b":0,"c":0})", "invalid type: boolean `true`, expected u16"},
      {R"({"a":0,"b":0,"c":9999999999999999999})", "ok"},
      // Twenty digits fit 64 bits up to the largest value; past it, or with a twenty-first digit, they do not.
      {R"({"a":0,"b":0,"c":99999999999999999999})",
       "invalid type: floating point `100000000000000000000.0`, expected u64"},
      {R"({"a":0,"b":0,"c":184467440737095516150})",
       "invalid type: floating point `184467440737095500000.0`, expected u64"},
      {R"({"a":0,"b":0,"c":1844674407370955161.5})",
       "invalid type: floating point `1844674407370955300.0`, expected u64"},
      {R"({"a":0,"b":0,"c":12e1})", "invalid type: floating point `120.0`, expected u64"},
      {R"({"a":0,"b":0,"c":7.})", "invalid number"},
      {R"({"a":0,"b":0,"c":01})", "invalid number"},
  };
  for (const auto& c : cases)
    for (Input kind : {Input::text, Input::parsed, Input::buffered}) {
      auto w = read_as<sample::Widths>(kind, c.input);
      EXPECT_EQ(w ? "ok" : w.error().message(), c.expected) << name_of(kind) << ": " << c.input;
    }
  // 10^19 has twenty digits but is below the u64 maximum of 18446744073709551615, so it must read
  // exactly and not through a float.
  EXPECT_EQ(from_json<sample::Widths>(R"({"a":0,"b":0,"c":10000000000000000000})")->c, 10000000000000000000ULL);
}

TEST(JsonRecord, BufferedDepthCountsEnclosingContainers) {
  // A record at depth 1 whose unknown member holds nested arrays: a buffered capture counts them all.
  auto nested = [](int depth) {
    return "{\"id\":\"g\",\"colour\":\"red\",\"port\":1,\"x\":" + std::string(depth, '[') + std::string(depth, ']') +
           "}";
  };
  // Counted in the buffered capture: the record object plus 126 arrays make 127 open containers,
  // within the budget. Adding one more array reaches 128, which fails.
  EXPECT_TRUE(parse_content(nested(126)));
  auto deep = parse_content(nested(127));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded");
  // The same text read straight as a record skips the unknown member without counting it.
  EXPECT_TRUE(from_json<Gadget>(nested(127)));
}

TEST(JsonRecord, ParsedValueWriterSortsKeys) {
  auto g = from_json<Gadget>(FULL);
  ASSERT_TRUE(g);
  // to_value builds a parsed value, whose objects sort their keys. Its text is therefore in
  // alphabetical order, unlike to_json's declaration order.
  auto v = to_value(*g);
  ASSERT_TRUE(v);
  EXPECT_EQ(to_text(*v),
            R"({"colour":"dark_blue","enabled":false,"id":"g1","label":"Lamp","owner":{"kind":"cli","name":"agent"},)"
            R"("port":8080,"seen_at":"2026-01-02T03:04:05.250Z","tags":["a","b"]})");
}

}  // namespace
}  // namespace varlo_rpc::json

namespace varlo_rpc::json {
namespace {

// Readers assign only what the input gives and fill in the rest, so a value that held something before reads the
// same as a fresh one: absent optional fields are reset and defaulted ones take their defaults again.
TEST(JsonRecord, ReadingIntoAUsedValueGivesTheSameAsAFreshOne) {
  // One object and one six-element positional array, so both read paths are checked for resetting
  // fields the input leaves out.
  const char* inputs[] = {R"({"id":"g","colour":"red","port":1})", R"(["g",null,"green",[],true,2])"};
  for (const char* input : inputs) {
    auto fresh = from_json<sample::Gadget>(input);
    ASSERT_TRUE(fresh) << input;
    // The reused value starts with every field set from FULL: a label, a timestamp, an owner, two
    // tags and enabled false.
    sample::Gadget used = *from_json<sample::Gadget>(FULL);
    TextReader r(input);
    // Codec::read fills the existing value in place, the path where stale fields could survive.
    Codec<sample::Gadget>::read(r, used);
    EXPECT_EQ(used, *fresh) << "text: " << input;

    used = *from_json<sample::Gadget>(FULL);
    Codec<sample::Gadget>::read(*parse_value(input), used);
    EXPECT_EQ(used, *fresh) << "parsed: " << input;

    used = *from_json<sample::Gadget>(FULL);
    Codec<sample::Gadget>::read(*parse_content(input), used);
    EXPECT_EQ(used, *fresh) << "buffered: " << input;
  }
}

// Fields are read in declaration order while the keys follow it; whatever comes after a key out of that order, an
// unknown key or a repeated one, is read by name with the same checks.
TEST(JsonRecord, KeysInDeclarationOrderThenAnyOrder) {
  // The first case shows that an unknown key does not stop later fields from matching. The third
  // case starts out of order, so every key is looked up by name. Duplicate positions point at the
  // closing quote of the repeated key, for example column 38 for the second "id".
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"g","colour":"red","x":1,"port":1,"owner":{"kind":"cli"}})",
       R"({"id":"g","colour":"red","tags":[],"enabled":true,"port":1,"owner":{"kind":"cli"}})"},
      {R"({"id":"g","colour":"red","port":1,"tags":["a"],"label":"L"})",
       R"({"id":"g","label":"L","colour":"red","tags":["a"],"enabled":true,"port":1})"},
      {R"({"port":1,"id":"g","colour":"green"})", R"({"id":"g","colour":"green","tags":[],"enabled":true,"port":1})"},
      {R"({"id":"g","colour":"red","port":1,"id":"h"})", "duplicate field `id` at line 1 column 38"},
      {R"({"id":"g","label":"a","label":"b","colour":"red","port":1})", "duplicate field `label` at line 1 column 29"},
      {R"({"id":"g","colour":"red","x":1,"colour":"red","port":1})", "duplicate field `colour` at line 1 column 39"},
      {R"({"id":"g","colour":"red","enabled":true})", "missing field `port` at line 1 column 40"},
      {R"({"id":"g","colour":"blue","port":1})",
       "unknown variant `blue`, expected one of `red`, `dark_blue`, `green` at line 1 column 25"},
  };
  for (const auto& [input, expected] : cases) {
    auto g = from_json<Gadget>(input);
    EXPECT_EQ(g ? *to_json(*g) : g.error().to_string(), expected) << input;
  }
}

// The usual form of a timestamp and every form near it read as before: the other separators and offsets, and the
// failures with their reasons.
TEST(JsonRecord, TimestampForms) {
  // Lowercase t and a space are accepted as separators, offsets are converted to Z, and second 60
  // is allowed. Hour 24, month 13 and February 29 in a year that is not a leap year are out of
  // range. Every failure is reported at the string's closing quote, for example column 22 for a
  // 20-character timestamp.
  const std::pair<std::string, std::string> cases[] = {
      {R"("2026-10-22T19:58:59.421Z")", R"("2026-10-22T19:58:59.421Z")"},
      {R"("2026-10-22t19:58:59Z")", R"("2026-10-22T19:58:59Z")"},
      {R"("2026-10-22 19:58:59+01:00")", R"("2026-10-22T18:58:59Z")"},
      {R"("2026-10-22T23:59:60Z")", R"("2026-10-22T23:59:60Z")"},
      {R"("2026-13-01T00:00:00Z")", "input is out of range at line 1 column 22"},
      {R"("2026-02-29T00:00:00Z")", "input is out of range at line 1 column 22"},
      {R"("2026-10-22T24:00:00Z")", "input is out of range at line 1 column 22"},
      {R"("2026-10-22T19:58:5Z")", "input contains invalid characters at line 1 column 21"},
      {R"("2026-10-22T19:5a:59Z")", "input contains invalid characters at line 1 column 22"},
      {R"("2026-10-22X19:58:59Z")", "input contains invalid characters at line 1 column 22"},
      {R"("2026-10-22T19:58:599Z")", "input contains invalid characters at line 1 column 23"},
      {R"("2026-10-22T19:58:59")", "premature end of input at line 1 column 21"},
  };
  for (const auto& [input, expected] : cases) {
    auto t = from_json<UtcTimestamp>(input);
    EXPECT_EQ(t ? *to_json(*t) : t.error().to_string(), expected) << input;
  }
}

// Keys and wire names are matched on their decoded text, whether or not the input spelled them with escapes.
TEST(JsonRecord, EscapedKeysAndWireNamesMatchAfterDecoding) {
  const std::string want = R"({"id":"g","colour":"red","tags":[],"enabled":true,"port":1})";
  const char* inputs[] = {
      R"({"\u0069d":"g","colour":"\u0072ed","port":1})",
      R"({"idx":0,"i":0,"id":"g","colour":"red","colourful":1,"port":1})",
      R"({ "id" : "g" , "colour" : { "red" : null } , "port" : 1 })",
  };
  for (const char* input : inputs) {
    auto g = from_json<sample::Gadget>(input);
    ASSERT_TRUE(g) << input << ": " << g.error().to_string();
    EXPECT_EQ(*to_json(*g), want) << input;
  }
}

}  // namespace
}  // namespace varlo_rpc::json
