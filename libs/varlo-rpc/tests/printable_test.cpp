/*
 * Checks printable, which escapes text so it cannot split or disguise a log line, and which cuts
 * text to a byte limit. A second pass over its output must change nothing.
 */
#include "varlo_rpc/printable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace varlo_rpc {
namespace {

TEST(Printable, EscapesWhatCouldForgeOrHideALine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text, `quotes` and \\ backslashes", "plain text, `quotes` and \\ backslashes"},
      {"forged\n2026-01-01T00:00:00.000 [error] x", "forged\\n2026-01-01T00:00:00.000 [error] x"},
      {"tab\there\rback", "tab\\there\\rback"},
      {"nul\x01\x7f", "nul\\x01\\x7f"},
      {"\x1b[2Jcleared", "\\x1b[2Jcleared"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x9a\x80", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x9a\x80"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\x9b31m"},
      {"not c1 \xc2\xa0", "not c1 \xc2\xa0"},
      {"cut \xc2", "cut \\xc2"},
      {"bad \xff\xfe", "bad \\xff\\xfe"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"rlo \xe2\x80\xae"
       "cod.exe",
       "rlo \\u{202e}cod.exe"},
      {"isolates \xe2\x81\xa6x\xe2\x81\xa9 marks \xe2\x80\x8f\xd8\x9c",
       "isolates \\u{2066}x\\u{2069} marks \\u{200f}\\u{061c}"},
      {"line\xe2\x80\xa8sep", "line\\u{2028}sep"},
  };
  for (auto [text, expected] : cases) {
    EXPECT_EQ(printable(text), expected) << text;
    EXPECT_EQ(printable(printable(text)), expected) << "twice: " << text;
  }
}

// Past the limit, the rest is replaced by a count: 12 bytes with a limit of 10 keep 10 bytes and
// report 2 more.
TEST(Printable, CutsLongTextAtACharacterBoundary) {
  EXPECT_EQ(printable(std::string(10, 'a'), 10), std::string(10, 'a'));
  EXPECT_EQ(printable(std::string(12, 'a'), 10), std::string(10, 'a') + "... (2 more bytes)");
  // A three-byte character that begins before the limit is kept whole.
  EXPECT_EQ(printable("abc\xe2\x80\x94xyz", 4), "abc\xe2\x80\x94... (3 more bytes)");
  EXPECT_EQ(printable(std::string(PRINTABLE_LIMIT + 5, 'b')), std::string(PRINTABLE_LIMIT, 'b') + "... (5 more bytes)");
}

}  // namespace
}  // namespace varlo_rpc
