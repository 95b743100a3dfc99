#pragma once

#include <span>
#include <string>
#include <string_view>

#include "varlo_rpc/json/value.hpp"

// The texts of read failures. They reach a person as the message of an `internal` error, so they are fixed.
namespace varlo_rpc::json::messages {

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view got, std::span<const std::string_view> wire_names);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string invalid_type(std::string_view met, std::string_view expected);
std::string invalid_value(std::string_view met, std::string_view expected);

// The "value met" of invalid-type and invalid-value messages.
std::string met_number(const Number& n);
std::string met_string(std::string_view s);
template <class Tag>
std::string met(const Tree<Tag>& v);

// "struct Site with 14 elements", "struct DoctorReport with 1 element".
std::string struct_with_elements(std::string_view name, std::size_t fields);
// "14 elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t fields);

// Fewest digits that read back, in positional notation, with ".0" when no point is left: 1.0, -0.0, 0.5.
std::string render_float(double f);

}  // namespace varlo_rpc::json::messages
