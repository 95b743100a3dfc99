/*
 * Writes JSON text into a caller's string. write_tree walks a Value or Content recursively and
 * hands strings to write_string and numbers to write_number. utf8_sequence_length and
 * is_valid_utf8 check UTF-8; the reader and the printable helper also rely on
 * utf8_sequence_length.
 */
#include "varlo_rpc/json/writer.hpp"

#include <charconv>

#include "varlo_rpc/json/messages.hpp"

namespace varlo_rpc::json {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// For each byte below 0x80: 0 copies it, 'u' writes \u00xx, any other letter writes a backslash and that letter.
constexpr auto ESCAPES = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

}  // namespace

void write_string(std::string& out, std::string_view s) {
  out += '"';
  // run is the start of the bytes not yet copied, so each unescaped stretch is appended at once.
  // Bytes from 0x80 up are copied without checks.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char e = c < 0x80 ? ESCAPES[c] : 0;
    if (!e) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    out += '\\';
    if (e == 'u') {
      out += "u00";
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    } else {
      out += e;
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write_unsigned(std::string& out, std::uint64_t v) {
  // 24 bytes hold the 20 digits of the largest uint64 or the 19 digits and sign of the smallest
  // int64.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void write_signed(std::string& out, std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void write_number(std::string& out, const Number& n) {
  switch (n.kind) {
    case Number::Kind::positive:
      write_unsigned(out, n.u);
      return;
    case Number::Kind::negative:
      write_signed(out, n.i);
      return;
    case Number::Kind::floating:
      break;
  }
  // Non-finite numbers cannot be read from JSON text; a value built in code that holds one is written as null.
  if (n.f != n.f || n.f - n.f != 0) {
    out += "null";
    return;
  }
  char buf[32];
  // to_chars with no format writes the shortest text that reads back as the same double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n.f);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // A whole float such as 100 comes out as "100"; appending ".0" keeps it floating when read back.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <class Tag>
void write_tree(std::string& out, const Tree<Tag>& v) {
  // Recursion depth follows the nesting of the tree, with no limit here.
  if (v.is_null()) {
    out += "null";
  } else if (auto* b = v.as_bool()) {
    out += *b ? "true" : "false";
  } else if (auto* n = v.as_number()) {
    write_number(out, *n);
  } else if (auto* s = v.as_string()) {
    write_string(out, *s);
  } else if (auto* a = v.as_array()) {
    out += '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i) out += ',';
      write_tree(out, (*a)[i]);
    }
    out += ']';
  } else if (auto* o = v.as_object()) {
    out += '{';
    for (std::size_t i = 0; i < o->size(); ++i) {
      if (i) out += ',';
      // Members are written in their stored order.
      write_string(out, (*o)[i].first);
      out += ':';
      write_tree(out, (*o)[i].second);
    }
    out += '}';
  }
}
template void write_tree(std::string&, const Value&);
template void write_tree(std::string&, const Content&);

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  // Bytes past the end read as 0, so a truncated sequence fails the continuation test.
  auto b = [&](std::size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = b(0);
  auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  // C0 and C1 would start overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned c1 = b(1);
    // Overlong three-byte forms of code points below 0x800.
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned c1 = b(1);
    // Rejects overlong four-byte forms here, and on the next line anything above U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  // ASCII, stray continuation bytes and F5 to FF all give 0; callers handle bytes below 0x80
  // before calling.
  return 0;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace varlo_rpc::json
