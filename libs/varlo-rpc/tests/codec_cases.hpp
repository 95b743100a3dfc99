#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "varlo_rpc/json/codec.hpp"

// Helpers for tables of codec cases: read an input through one of the three input kinds and compare what comes
// out, the text written back or the failure.
namespace varlo_rpc::json::testing {

enum class Input { text, parsed, buffered };

inline const char* name_of(Input in) {
  switch (in) {
    case Input::text:
      return "text";
    case Input::parsed:
      return "parsed";
    case Input::buffered:
      return "buffered";
  }
  return "?";
}

template <class T>
std::expected<T, ReadError> read_as(Input in, std::string_view text) {
  if (in == Input::text) return from_json<T>(text);
  if (in == Input::parsed) {
    auto v = parse_value(text);
    if (!v) return std::unexpected(v.error());
    return from_value<T>(*v);
  }
  auto c = parse_content(text);
  if (!c) return std::unexpected(c.error());
  return from_content<T>(*c);
}

// The text written back after a successful read, or the failure's message (with its position from text when
// `with_position`).
template <class T>
std::string outcome(Input in, std::string_view text, bool with_position = false) {
  auto v = read_as<T>(in, text);
  if (!v) return with_position ? v.error().to_string() : v.error().message();
  auto written = to_json(*v);
  return written ? *written : written.error().message;
}

struct Case {
  Input in;
  std::string input;
  std::string expected;  // the text written back, or the failure's message without position
};

template <class T>
void expect_outcomes(std::initializer_list<Case> cases) {
  for (const auto& c : cases)
    EXPECT_EQ(outcome<T>(c.in, c.input), c.expected) << name_of(c.in) << ": " << c.input;
}

// The same cases through every input kind.
template <class T>
void expect_in_every_input(std::initializer_list<std::pair<std::string, std::string>> cases) {
  for (const auto& [input, expected] : cases)
    for (Input in : {Input::text, Input::parsed, Input::buffered})
      EXPECT_EQ(outcome<T>(in, input), expected) << name_of(in) << ": " << input;
}

// An object's members in reverse order (compact text).
inline std::string reversed(std::string_view object) {
  auto c = parse_content(object);
  EXPECT_TRUE(c && c->as_object()) << object;
  if (!c || !c->as_object()) return {};
  std::reverse(c->as_object()->begin(), c->as_object()->end());
  return to_text(*c);
}

// An object without the named members (compact text).
inline std::string without(std::string_view object, std::initializer_list<std::string_view> keys) {
  auto c = parse_content(object);
  EXPECT_TRUE(c && c->as_object()) << object;
  if (!c || !c->as_object()) return {};
  std::erase_if(*c->as_object(),
                [&](const auto& m) { return std::find(keys.begin(), keys.end(), m.first) != keys.end(); });
  return to_text(*c);
}

}  // namespace varlo_rpc::json::testing
