#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varlo_rpc::json {

// A JSON number as the readers see it: a whole number that fits 64 bits stays whole; anything with a fraction, an
// exponent, the number -0 or a magnitude beyond 64 bits is floating point.
struct Number {
  enum class Kind : std::uint8_t { positive, negative, floating };
  Kind kind = Kind::positive;
  std::uint64_t u = 0;  // Kind::positive
  std::int64_t i = 0;   // Kind::negative (always below zero)
  double f = 0;         // Kind::floating

  static Number of_unsigned(std::uint64_t v) { return {Kind::positive, v, 0, 0}; }
  static Number of_signed(std::int64_t v) {
    return v >= 0 ? of_unsigned(static_cast<std::uint64_t>(v)) : Number{Kind::negative, 0, v, 0};
  }
  static Number of_float(double v) { return {Kind::floating, 0, 0, v}; }
  bool operator==(const Number&) const = default;
};

struct ParsedTag {};
struct BufferedTag {};

// A JSON value held in memory. Two flavours share the layout:
//  - `Value` (parsed value): object members unique and sorted by key (byte order); the page's command arguments.
//  - `Content` (buffered value): object members as written, duplicates kept; captured before its type was known.
template <class Tag>
class Tree {
 public:
  using Array = std::vector<Tree>;
  using Member = std::pair<std::string, Tree>;
  using Object = std::vector<Member>;

  Tree() = default;
  Tree(std::nullptr_t) {}
  Tree(bool b) : v_(b) {}
  Tree(Number n) : v_(n) {}
  Tree(std::string s) : v_(std::move(s)) {}
  Tree(const char* s) : v_(std::string(s)) {}
  Tree(Array a) : v_(std::move(a)) {}
  Tree(Object o) : v_(std::move(o)) {}

  static Tree of(std::uint64_t v) { return Tree(Number::of_unsigned(v)); }

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const Number* as_number() const { return std::get_if<Number>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

  // Member look-up by key; the first one when keys repeat.
  const Tree* find(std::string_view key) const {
    if (auto* o = as_object())
      for (auto& [k, v] : *o)
        if (k == key) return &v;
    return nullptr;
  }

  bool operator==(const Tree&) const = default;

 private:
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> v_;
};

using Value = Tree<ParsedTag>;
using Content = Tree<BufferedTag>;

// Builds a parsed object from members in any order: keeps one member per key (the last given) in key order.
Value make_object(Value::Object members);

}  // namespace varlo_rpc::json
