#include "varlo_rpc/json/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "varlo_rpc/json/messages.hpp"
#include "varlo_rpc/json/writer.hpp"

namespace varlo_rpc::json {

namespace {

Position position_of(std::string_view text, std::size_t index) {
  Position p;
  for (std::size_t i = 0; i < index; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The index of the first byte at or after `i` that ends a run of plain string text: a quote, a backslash, a
// control character or the first byte of a non-ASCII character; the text's size when there is none. Most strings
// of the protocol are plain ASCII, so this is where a reader spends its time.
std::size_t skip_plain(std::string_view s, std::size_t i) {
  const char* p = s.data();
  const std::size_t n = s.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // A signed compare with the blank catches the control characters and every byte from 0x80 up.
    __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    if (int mask = _mm_movemask_epi8(stop)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return i;
  }
  return n;
}

// Where the string whose backslash stands at `i` ends (its closing quote, or the end of the text), judged by the
// escapes' first two bytes only: a bound for the decoder, which checks everything itself.
std::size_t escaped_end(std::string_view s, std::size_t i) {
  while ((i = skip_plain(s, i)) < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
  return std::min(i, s.size());
}

}  // namespace

std::string ReadError::to_string() const {
  if (!position_) return message_;
  return message_ + " at line " + std::to_string(position_->line) + " column " + std::to_string(position_->column);
}

// A position counts the bytes of its line up to and including the character at which the failure was noticed; that
// character belongs to its own line even when it is a line feed. Column 0 is left to the empty text.
Position TextReader::position_through(std::size_t index) const {
  Position p = position_of(text_, index);
  if (index < text_.size()) ++p.column;
  return p;
}

// The character after the bytes consumed; at the end of the text there is none, and the count stops at the end.
Position TextReader::peek_position() const {
  return position_through(pos_);
}

// The last byte consumed; before anything was consumed, the first character.
Position TextReader::here_position() const {
  return position_through(pos_ == 0 ? 0 : pos_ - 1);
}

void TextReader::fail_at_peek(std::string message) const {
  throw ReadFailure{ReadError(std::move(message), peek_position())};
}

void TextReader::fail_here(std::string message) const {
  throw ReadFailure{ReadError(std::move(message), here_position())};
}

void TextReader::expect_ident(std::string_view rest) {
  for (char want : rest) {
    if (at_end()) fail_eof_value();
    if (text_[pos_] != want) fail_at_peek("expected ident");
    ++pos_;
  }
}

void TextReader::parse_null() {
  ++pos_;
  expect_ident("ull");
}

bool TextReader::parse_bool() {
  if (text_.substr(pos_, 4) == "true") {
    pos_ += 4;
    return true;
  }
  if (text_.substr(pos_, 5) == "false") {
    pos_ += 5;
    return false;
  }
  if (text_[pos_++] == 't') {
    expect_ident("rue");
    return true;
  }
  expect_ident("alse");
  return false;
}

std::string_view TextReader::parse_string_view(std::string& scratch) {
  std::size_t start = ++pos_;
  while ((pos_ = skip_plain(text_, pos_)) < text_.size()) {
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') return text_.substr(start, pos_++ - start);
    if (c == '\\') {
      // Decoded text is never longer than its escaped form, so the whole string takes one allocation.
      scratch.reserve(escaped_end(text_, pos_) - start);
      scratch.assign(text_.substr(start, pos_ - start));
      parse_string_slow(scratch, pos_);
      return scratch;
    }
    if (c < 0x20) fail_at_peek("control character (\\u0000-\\u001F) found while parsing a string");
    // The first byte of a non-ASCII character.
    std::size_t n = utf8_sequence_length(text_, pos_);
    if (n == 0) fail_at_peek("invalid unicode code point");
    pos_ += n;
  }
  fail_at_peek("EOF while parsing a string");
}

void TextReader::parse_string(std::string& out) {
  std::string scratch;
  std::string_view v = parse_string_view(scratch);
  if (v.data() == scratch.data() && !scratch.empty())
    out = std::move(scratch);
  else
    out.assign(v);
}

// Continues a string from its first backslash, appending the decoded text to `out`.
void TextReader::parse_string_slow(std::string& out, std::size_t from) {
  pos_ = from;
  auto read_hex4 = [&]() -> std::uint32_t {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) fail_at_peek("EOF while parsing a string");
      int h = hex_value(text_[pos_]);
      if (h < 0) fail_at_peek("invalid escape");
      v = v * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return v;
  };
  while (pos_ < text_.size()) {
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c == '\\') {
      ++pos_;
      if (at_end()) break;
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = read_hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              if (at_end()) fail_at_peek("EOF while parsing a string");
              fail_at_peek("unexpected end of hex escape");
            }
            pos_ += 2;
            std::uint32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          --pos_;
          fail_at_peek("invalid escape");
      }
      continue;
    }
    if (c < 0x20) fail_at_peek("control character (\\u0000-\\u001F) found while parsing a string");
    std::size_t n = 1;
    if (c >= 0x80) {
      n = utf8_sequence_length(text_, pos_);
      if (n == 0) fail_at_peek("invalid unicode code point");
    }
    // The character and the plain run after it.
    std::size_t end = skip_plain(text_, pos_ + n);
    out.append(text_.substr(pos_, end - pos_));
    pos_ = end;
  }
  fail_at_peek("EOF while parsing a string");
}

void TextReader::parse_number_syntax(bool& negative, bool& integral, std::size_t& start) {
  start = pos_;
  negative = false;
  integral = true;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
    if (at_end()) fail_eof_value();
  }
  if (text_[pos_] == '0') {
    ++pos_;
    if (!at_end() && is_digit(text_[pos_])) fail_at_peek("invalid number");
  } else if (is_digit(text_[pos_])) {
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  } else {
    fail_at_peek("invalid number");
  }
  if (!at_end() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (at_end() || !is_digit(text_[pos_])) fail_at_peek("invalid number");
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (at_end() || !is_digit(text_[pos_])) fail_at_peek("invalid number");
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
}

Number TextReader::parse_number() {
  // Most numbers are plain non-negative integers; up to 19 digits they cannot overflow 64 bits, and a twentieth digit
  // is taken when the value still fits (the daemon's counters use the whole range).
  std::size_t at = pos_;
  if (at < text_.size() && text_[at] >= '1' && text_[at] <= '9') {
    std::uint64_t v = 0;
    for (std::size_t end = std::min(text_.size(), at + 19); at < end && is_digit(text_[at]); ++at)
      v = v * 10 + static_cast<std::uint64_t>(text_[at] - '0');
    if (at - pos_ == 19 && at < text_.size() && is_digit(text_[at]) && !__builtin_mul_overflow(v, 10u, &v) &&
        !__builtin_add_overflow(v, static_cast<unsigned>(text_[at] - '0'), &v))
      ++at;
    if (at == text_.size() || (!is_digit(text_[at]) && text_[at] != '.' && text_[at] != 'e' && text_[at] != 'E')) {
      pos_ = at;
      return Number::of_unsigned(v);
    }
  }
  bool negative, integral;
  std::size_t start;
  parse_number_syntax(negative, integral, start);
  std::string_view digits = text_.substr(start, pos_ - start);
  if (integral) {
    std::uint64_t magnitude = 0;
    std::string_view d = negative ? digits.substr(1) : digits;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), magnitude);
    if (ec == std::errc{} && p == d.data() + d.size()) {
      if (!negative) return Number::of_unsigned(magnitude);
      if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63))
        return Number::of_signed(static_cast<std::int64_t>(0 - magnitude));
      if (magnitude == 0) return Number::of_float(-0.0);
    }
  }
  double f = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), f);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports both overflow and underflow; only overflow is an error, underflow reads as zero.
    std::size_t i = negative ? 1 : 0;
    long exponent10 = 0;
    bool seen_nonzero = false;
    long leading_fraction_zeros = 0;
    long integer_digits = 0;
    while (i < digits.size() && is_digit(digits[i])) {
      if (digits[i] != '0' || seen_nonzero) {
        seen_nonzero = true;
        ++integer_digits;
      }
      ++i;
    }
    if (i < digits.size() && digits[i] == '.') {
      ++i;
      while (i < digits.size() && digits[i] == '0' && !seen_nonzero) {
        ++leading_fraction_zeros;
        ++i;
      }
      while (i < digits.size() && is_digit(digits[i])) ++i;
    }
    if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
      ++i;
      bool neg_exp = digits[i] == '-';
      if (digits[i] == '+' || digits[i] == '-') ++i;
      long e = 0;
      while (i < digits.size() && is_digit(digits[i])) {
        if (e < 100000) e = e * 10 + (digits[i] - '0');
        ++i;
      }
      exponent10 = neg_exp ? -e : e;
    }
    long magnitude10 = exponent10 + (integer_digits > 0 ? integer_digits : -leading_fraction_zeros);
    if (magnitude10 > 0) fail_here("number out of range");
    return Number::of_float(negative ? -0.0 : 0.0);
  }
  return Number::of_float(f);
}

bool TextReader::next_element_spaced(bool& first) {
  char c = peek_ws();
  if (c == ']') return false;
  if (at_end()) fail_at_peek("EOF while parsing a list");
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
    if (c == ']') fail_at_peek("trailing comma");
    if (at_end()) fail_eof_value();
    return true;
  }
  if (!first) fail_at_peek("expected `,` or `]`");
  first = false;
  return true;
}

void TextReader::end_array() {
  char c = peek_ws();
  if (c == ']') {
    ++pos_;
    return;
  }
  if (at_end()) fail_at_peek("EOF while parsing a list");
  if (c == ',') {
    ++pos_;
    if (peek_ws() == ']') fail_at_peek("trailing comma");
  }
  fail_at_peek("trailing characters");
}

bool TextReader::next_key_spaced(bool& first) {
  char c = peek_ws();
  if (c == '}') return false;
  if (at_end()) fail_at_peek("EOF while parsing an object");
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (!first) {
    fail_at_peek("expected `,` or `}`");
  }
  first = false;
  if (c == '"') return true;
  if (c == '}') fail_at_peek("trailing comma");
  if (at_end()) fail_eof_value();
  fail_at_peek("key must be a string");
}

void TextReader::parse_colon_spaced() {
  char c = peek_ws();
  if (c == ':') {
    ++pos_;
    return;
  }
  if (at_end()) fail_at_peek("EOF while parsing an object");
  fail_at_peek("expected `:`");
}

void TextReader::end_object() {
  char c = peek_ws();
  if (c == '}') {
    ++pos_;
    return;
  }
  if (at_end()) fail_at_peek("EOF while parsing an object");
  if (c == ',') {
    ++pos_;
    if (peek_ws() == '}') fail_at_peek("trailing comma");
  }
  fail_at_peek("trailing characters");
}

void TextReader::skip_value() {
  // An explicit stack of open containers instead of recursion: skipped values have no depth budget, so a hostile
  // document of a hundred thousand brackets must not reach the call stack.
  std::string open;
  std::string scratch;
  for (;;) {
    // A value is due.
    char c = peek_ws();
    switch (c) {
      case '"':
        parse_string_view(scratch);
        break;
      case 'n':
        parse_null();
        break;
      case 't':
      case 'f':
        parse_bool();
        break;
      case '[':
        ++pos_;
        if (peek_ws() == ']') {
          ++pos_;
          break;
        }
        if (at_end()) fail_at_peek("EOF while parsing a list");
        open.push_back('[');
        continue;
      case '{':
        ++pos_;
        c = peek_ws();
        if (c == '}') {
          ++pos_;
          break;
        }
        if (at_end()) fail_at_peek("EOF while parsing an object");
        if (c != '"') fail_at_peek("key must be a string");
        parse_string_view(scratch);
        parse_colon();
        open.push_back('{');
        continue;
      default:
        if (c == '-' || is_digit(c)) {
          bool negative, integral;
          std::size_t start;
          parse_number_syntax(negative, integral, start);
          break;
        }
        if (at_end()) fail_eof_value();
        fail_at_peek("expected value");
    }
    // A value ended: close what ends with it, until another value is due.
    for (;;) {
      if (open.empty()) return;
      c = peek_ws();
      if (open.back() == '[') {
        if (c == ',') {
          ++pos_;
          if (peek_ws() == ']') fail_at_peek("trailing comma");
          break;
        }
        if (c == ']') {
          ++pos_;
          open.pop_back();
          continue;
        }
        if (at_end()) fail_at_peek("EOF while parsing a list");
        fail_at_peek("expected `,` or `]`");
      }
      if (c == ',') {
        ++pos_;
        c = peek_ws();
        if (c == '"') {
          parse_string_view(scratch);
          parse_colon();
          break;
        }
        if (c == '}') fail_at_peek("trailing comma");
        if (at_end()) fail_eof_value();
        fail_at_peek("key must be a string");
      }
      if (c == '}') {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (at_end()) fail_at_peek("EOF while parsing an object");
      fail_at_peek("expected `,` or `}`");
    }
  }
}

template <class Tag>
Tree<Tag> TextReader::parse_tree() {
  char c = peek_ws();
  switch (c) {
    case 'n':
      parse_null();
      return Tree<Tag>(nullptr);
    case 't':
    case 'f':
      return Tree<Tag>(parse_bool());
    case '"': {
      std::string s;
      parse_string(s);
      return Tree<Tag>(std::move(s));
    }
    case '[': {
      enter();
      ++pos_;
      typename Tree<Tag>::Array items;
      bool first = true;
      while (next_element(first)) items.push_back(parse_tree<Tag>());
      end_array();
      leave();
      return Tree<Tag>(std::move(items));
    }
    case '{': {
      enter();
      ++pos_;
      typename Tree<Tag>::Object members;
      bool first = true;
      while (next_key(first)) {
        std::string key;
        parse_string(key);
        parse_colon();
        members.emplace_back(std::move(key), parse_tree<Tag>());
      }
      end_object();
      leave();
      if constexpr (std::is_same_v<Tag, ParsedTag>) return make_object(std::move(members));
      else return Tree<Tag>(std::move(members));
    }
    default:
      if (c == '-' || is_digit(c)) return Tree<Tag>(parse_number());
      if (at_end()) fail_eof_value();
      fail_at_peek("expected value");
  }
}

template Value TextReader::parse_tree<ParsedTag>();
template Content TextReader::parse_tree<BufferedTag>();

std::string TextReader::describe_unexpected() {
  char c = peek_ws();
  switch (c) {
    case '[':
      return "sequence";
    case '{':
      return "map";
    default:
      return messages::met(parse_tree<ParsedTag>());
  }
}

Value make_object(Value::Object members) {
  std::stable_sort(members.begin(), members.end(), [](auto& a, auto& b) { return a.first < b.first; });
  // Keep the last of each run of equal keys, as a later member replaces an earlier one.
  Value::Object unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().first == m.first)
      unique.back() = std::move(m);
    else
      unique.push_back(std::move(m));
  }
  return Value(std::move(unique));
}

}  // namespace varlo_rpc::json
