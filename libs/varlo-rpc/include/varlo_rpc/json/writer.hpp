#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "varlo_rpc/json/error.hpp"
#include "varlo_rpc/json/value.hpp"

namespace varlo_rpc::json {

// Thrown inside the codec's writers and turned into a `WriteError` value at their public entry points.
struct WriteFailure {
  WriteError error;
};

// Appends `s` as a JSON string. Escaped are exactly the quote, the backslash and characters below U+0020
// (\b \t \n \f \r by name, the rest as \u00xx in lower case); everything else is copied unchanged.
void write_string(std::string& out, std::string_view s);
void write_unsigned(std::string& out, std::uint64_t v);
void write_signed(std::string& out, std::int64_t v);
void write_number(std::string& out, const Number& n);

// Compact text of a tree: keys in the tree's own member order.
template <class Tag>
void write_tree(std::string& out, const Tree<Tag>& v);

// Length of the well-formed UTF-8 sequence starting at s[i] (a byte >= 0x80), or 0 when it is malformed: an overlong
// form, a surrogate, a code point above U+10FFFF or a sequence cut short.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);
bool is_valid_utf8(std::string_view s);

}  // namespace varlo_rpc::json
