#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "varlo_rpc/json/error.hpp"
#include "varlo_rpc/json/value.hpp"

namespace varlo_rpc::json {

// Thrown inside the codec and turned into a `ReadError` value at its public entry points; it never leaves them.
struct ReadFailure {
  ReadError error;
};

// A single-pass reader over one JSON document held as UTF-8 text. It is the building block of every typed reader
// of JSON text: it knows the syntax, the depth budget and the positions; the typed readers know the shapes.
//
// All members fail by throwing `ReadFailure`; `read_document` in codec.hpp catches it.
//
// The few members that every value and key passes through are always inlined (VARLO_JSON_HOT): the typed readers
// around them grow large enough that the compiler would otherwise call them, and compare keys through a library
// call.
#define VARLO_JSON_HOT [[gnu::always_inline]] inline
class TextReader {
 public:
  static constexpr int DEPTH_BUDGET = 128;

  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and answers the next byte, or '\0' at the end of the text (see `at_end`).
  VARLO_JSON_HOT char peek_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++pos_;
    }
    return '\0';
  }
  bool at_end() const { return pos_ >= text_.size(); }
  void advance() { ++pos_; }
  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  // The failure at the byte being looked at (syntax errors).
  [[noreturn]] void fail_at_peek(std::string message) const;
  // The failure after the bytes consumed so far (data errors found once a value was read).
  [[noreturn]] void fail_here(std::string message) const;
  Position peek_position() const;
  Position here_position() const;
  Position position_through(std::size_t index) const;

  // Containers read into values count against the depth budget while open.
  void enter() {
    if (--depth_left_ == 0) fail_at_peek("recursion limit exceeded");
  }
  void leave() { ++depth_left_; }

  // Literals, strings and numbers. Each expects the reader at the value's first byte.
  void expect_ident(std::string_view rest);  // after the first letter of true/false/null
  void parse_null();
  bool parse_bool();
  void parse_string(std::string& out);
  // A string without escapes is answered as a view into the text; otherwise decoded into `scratch`.
  std::string_view parse_string_view(std::string& scratch);
  // With the reader at a string's quote: consumes the string when its raw text is exactly `plain` (a text without
  // quotes, backslashes or control characters, such as a wire key) and answers true; otherwise consumes nothing.
  // A string that spells the same text with escapes answers false and is left to `parse_string_view`.
  VARLO_JSON_HOT bool take_plain_string(std::string_view plain) {
    const std::size_t end = pos_ + plain.size() + 2;
    if (end > text_.size() || text_[end - 1] != '"') return false;
    // Called with a key known at compile time, the comparison becomes a few word compares.
    if (std::memcmp(text_.data() + pos_ + 1, plain.data(), plain.size()) != 0) return false;
    pos_ = end;
    return true;
  }
  Number parse_number();

  // Array and object walking with the exact separator rules. `first` starts true for each container.
  VARLO_JSON_HOT bool next_element(bool& first) {  // true when an element follows; the reader then stands at it
    if (!first && pos_ + 1 < text_.size() && text_[pos_] == ',') {
      char c = text_[pos_ + 1];
      if (c != ']' && c != ' ' && c != '\n' && c != '\t' && c != '\r') {
        ++pos_;
        return true;
      }
    }
    return next_element_spaced(first);
  }
  void end_array();                            // after the wanted elements: the closing bracket
  VARLO_JSON_HOT bool next_key(bool& first) {  // true when a key follows; the reader then stands at its quote
    // Compact text, as every writer of the protocol sends it, takes the short way.
    if (pos_ + 1 < text_.size()) {
      if (!first && text_[pos_] == ',' && text_[pos_ + 1] == '"') {
        ++pos_;
        return true;
      }
      if (first && text_[pos_] == '"') {
        first = false;
        return true;
      }
    }
    return next_key_spaced(first);
  }
  VARLO_JSON_HOT void parse_colon() {
    if (pos_ < text_.size() && text_[pos_] == ':') {
      ++pos_;
      return;
    }
    parse_colon_spaced();
  }
  void end_object();

  // Skips one value, checking its syntax only: no depth budget, no recursion, numbers not range-checked.
  void skip_value();
  // Captures one value into a tree; counts depth as it goes.
  template <class Tag>
  Tree<Tag> parse_tree();

  // Reads the value at the current place only to describe it in an invalid-type message ("string \"x\"", "map").
  std::string describe_unexpected();

 private:
  [[noreturn]] void fail_eof_value() const { fail_at_peek("EOF while parsing a value"); }
  bool next_key_spaced(bool& first);
  bool next_element_spaced(bool& first);
  void parse_colon_spaced();
  void parse_number_syntax(bool& negative, bool& integral, std::size_t& start);
  void parse_string_slow(std::string& out, std::size_t from);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_left_ = DEPTH_BUDGET;
};

extern template Value TextReader::parse_tree<ParsedTag>();
extern template Content TextReader::parse_tree<BufferedTag>();

#undef VARLO_JSON_HOT  // only this header uses it

}  // namespace varlo_rpc::json
