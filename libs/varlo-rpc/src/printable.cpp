#include "varlo_rpc/printable.hpp"

#include <algorithm>
#include <cstdint>

#include "varlo_rpc/json/writer.hpp"

namespace varlo_rpc {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned value) {
  out += "\\x";
  out += HEX[(value >> 4) & 0xf];
  out += HEX[value & 0xf];
}

// The code point of the well-formed sequence of `length` bytes at `text[i]`.
std::uint32_t code_point(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k])); };
  switch (length) {
    case 2:
      return ((byte(0) & 0x1f) << 6) | (byte(1) & 0x3f);
    case 3:
      return ((byte(0) & 0x0f) << 12) | ((byte(1) & 0x3f) << 6) | (byte(2) & 0x3f);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3f) << 12) | ((byte(2) & 0x3f) << 6) | (byte(3) & 0x3f);
  }
}

// The characters that reorder or break the text around them when shown: the bidirectional marks, embeddings,
// overrides and isolates, and the line and paragraph separators.
bool is_layout_control(std::uint32_t cp) {
  return cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x2028 && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string printable(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 16);
  std::size_t i = 0;
  while (i < text.size() && i < limit) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      append_byte_escape(out, c);
    } else if (c >= 0x80) {
      const std::size_t length = json::utf8_sequence_length(text, i);
      if (length == 0) {
        append_byte_escape(out, c);
      } else {
        const std::uint32_t cp = code_point(text, i, length);
        if (cp < 0xa0) {
          append_byte_escape(out, cp);  // a C1 control; some terminals act on them
        } else if (is_layout_control(cp)) {
          out += "\\u{";
          for (int shift = 12; shift >= 0; shift -= 4)
            out += HEX[(cp >> shift) & 0xf];
          out += '}';
        } else {
          out.append(text.substr(i, length));
        }
        i += length;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  if (i < text.size()) out += "... (" + std::to_string(text.size() - i) + " more bytes)";
  return out;
}

}  // namespace varlo_rpc
