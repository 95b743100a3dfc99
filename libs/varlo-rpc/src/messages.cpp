/*
 * Builds the texts of read failures. Each helper formats one kind of message from a key, the value
 * that was met and what was expected, and met() describes a parsed value by its kind. Foreign text
 * passes through printable before it enters a message. render_float writes numbers in plain
 * positional notation, so a float reads the same way in every message.
 */
#include "varlo_rpc/json/messages.hpp"

#include <charconv>
#include <cstdio>

#include "varlo_rpc/printable.hpp"

namespace varlo_rpc::json::messages {

namespace {
template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  ((out += std::string_view(parts)), ...);
  return out;
}
}  // namespace

std::string missing_field(std::string_view key) { return concat("missing field `", key, "`"); }

std::string duplicate_field(std::string_view key) { return concat("duplicate field `", key, "`"); }

// With one name the list is `a`, with two it is `a` or `b`, and with three or more it is one of
// `a`, `b`, `c`.
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names) {
  std::string list;
  if (names.size() == 1) {
    list = concat("`", names[0], "`");
  } else if (names.size() == 2) {
    list = concat("`", names[0], "` or `", names[1], "`");
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) list += ", ";
      list += concat("`", names[i], "`");
    }
  }
  return concat("unknown variant `", printable(got), "`, expected ", list);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return concat("invalid length ", std::to_string(count), ", expected ", expected);
}

std::string invalid_type(std::string_view met, std::string_view expected) {
  return concat("invalid type: ", met, ", expected ", expected);
}

std::string invalid_value(std::string_view met, std::string_view expected) {
  return concat("invalid value: ", met, ", expected ", expected);
}

std::string render_float(double f) {
  // The shortest digits that read back, then laid out in positional notation (never with an exponent).
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  // Without an exponent the text is inf or nan, or to_chars failed, and it is returned as it
  // stands.
  if (ec != std::errc{} || sci.find('e') == std::string_view::npos) return std::string(sci);  // inf, nan
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e_at; ++k)
    if (sci[k] != '.') digits += sci[k];
  // stoi accepts the sign, so e+02 gives 2 and e-04 gives -4.
  int exponent = std::stoi(std::string(sci.substr(e_at + 1)));
  // The point stands after digit number exponent + 1.
  int point = exponent + 1;
  // Example: 0.00012 prints as 1.2e-04, so digits is 12 and point is -3. The result is 0. then
  // three zeros then 12, which is 0.00012.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string met_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::positive:
      return concat("integer `", std::to_string(n.u), "`");
    case Number::Kind::negative:
      return concat("integer `", std::to_string(n.i), "`");
    case Number::Kind::floating:
      break;
  }
  return concat("floating point `", render_float(n.f), "`");
}

std::string met_string(std::string_view s) {
  std::string quoted;
  quoted.reserve(s.size());
  for (char c : s) {
    // Quotes and backslashes get a backslash, so the met string stays readable inside the
    // surrounding quotes.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // What was met is foreign text: its controls are escaped, so a message cannot carry them into a log or a page.
  return concat("string \"", printable(quoted), "\"");
}

template <class Tag>
std::string met(const Tree<Tag>& v) {
  if (v.is_null()) return "null";
  if (auto* b = v.as_bool()) return *b ? "boolean `true`" : "boolean `false`";
  if (auto* n = v.as_number()) return met_number(*n);
  if (auto* s = v.as_string()) return met_string(*s);
  if (v.as_array()) return "sequence";
  // Any value that is not null, bool, number, string or array is an object, named map.
  return "map";
}
// Instantiated for both tree kinds, so the template body can stay in this file.
template std::string met(const Value&);
template std::string met(const Content&);

std::string struct_with_elements(std::string_view name, std::size_t fields) {
  // Only a count of one is singular, as in struct P with 1 element. Every other count, zero
  // included, takes elements.
  return concat("struct ", name, " with ", std::to_string(fields), fields == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t fields) {
  return concat(std::to_string(fields), fields == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace varlo_rpc::json::messages
