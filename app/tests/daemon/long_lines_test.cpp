/*
 * Tests for the log-message limit. A message longer than `LOG_MESSAGE_KEPT` bytes keeps at most
 * that many bytes, backed off to a whole UTF-8 character, followed by `… [N more bytes]` where N
 * counts every dropped byte. `cut_long_lines` applies this to each line's message and leaves every
 * other field unchanged.
 */
#include "core/daemon/long_lines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varlo::core::daemon {
namespace {

struct CutCase {
  std::string name;
  std::string message;
  std::string cut;
};

// Test names print the case name instead of its message, which may be megabytes long.
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

std::string as(std::size_t bytes, char fill = 'a') {
  return std::string(bytes, fill);
}

// "é" is two bytes, "€" three, "😀" four: each one straddling the limit goes whole with the part cut off.
const std::vector<CutCase>& cut_cases() {
  // In "two_byte_character_across", the L−1 a's end one byte before the limit, so "é" would be
  // split and is dropped: 2 + 10 = 12 bytes. The three- and four-byte cases start one and two
  // bytes earlier, dropping 3 + 10 and 4 + 10. In "character_ending_at_the_limit", L−2 a's plus
  // "é" are exactly L bytes, so "é" stays and 10 bytes go.
  static const std::vector<CutCase> cases = {
      {"short", "GET / 200", "GET / 200"},
      {"empty", "", ""},
      {"at_the_limit", as(LOG_MESSAGE_KEPT), as(LOG_MESSAGE_KEPT)},
      {"one_byte_over", as(LOG_MESSAGE_KEPT + 1), as(LOG_MESSAGE_KEPT) + "… [1 more bytes]"},
      {"megabytes_over", as(9'000'000),
       as(LOG_MESSAGE_KEPT) + "… [" + std::to_string(9'000'000 - LOG_MESSAGE_KEPT) + " more bytes]"},
      {"two_byte_character_across", as(LOG_MESSAGE_KEPT - 1) + "é" + as(10, 'b'),
       as(LOG_MESSAGE_KEPT - 1) + "… [12 more bytes]"},
      {"three_byte_character_across", as(LOG_MESSAGE_KEPT - 2) + "€" + as(10, 'b'),
       as(LOG_MESSAGE_KEPT - 2) + "… [13 more bytes]"},
      {"four_byte_character_across", as(LOG_MESSAGE_KEPT - 3) + "😀" + as(10, 'b'),
       as(LOG_MESSAGE_KEPT - 3) + "… [14 more bytes]"},
      {"character_ending_at_the_limit", as(LOG_MESSAGE_KEPT - 2) + "é" + as(10, 'b'),
       as(LOG_MESSAGE_KEPT - 2) + "é… [10 more bytes]"},
  };
  return cases;
}

class CutLongMessageTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLongMessageTest, KeepsTheStartWholeCharactersAndOneMark) {
  EXPECT_EQ(cut_long_message(GetParam().message), GetParam().cut);
}

// The case name becomes the test name, so names must keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, CutLongMessageTest, ::testing::ValuesIn(cut_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(CutLongLines, CutsEveryLinesMessageAndNothingElse) {
  // The long line has 5 bytes over the limit; its level, source and empty time must come through
  // unchanged.
  varlo_rpc::LogLine long_line{{}, varlo_rpc::LogLevel::Warn, "blog", as(LOG_MESSAGE_KEPT + 5)};
  varlo_rpc::LogLine short_line{{}, varlo_rpc::LogLevel::Info, "blog", "ok"};
  std::vector<varlo_rpc::LogLine> lines = {long_line, short_line};
  cut_long_lines(lines);
  long_line.message = as(LOG_MESSAGE_KEPT) + "… [5 more bytes]";
  // The short line is untouched, and the long one differs only in its message.
  EXPECT_EQ(lines, (std::vector<varlo_rpc::LogLine>{long_line, short_line}));
}

}  // namespace
}  // namespace varlo::core::daemon
