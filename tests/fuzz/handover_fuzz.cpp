// The single-instance hand-over from a later launch, read in pieces as a local socket delivers them. Each byte
// 0xFF in the input ends a piece.
#include "core/desktop/single_instance.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varlo_fuzz;
  using varlo::core::desktop::HandoverReader;
  const auto input = as_text(data, size);

  HandoverReader reader;
  std::size_t start = 0;
  for (;;) {
    auto end = input.find('\xff', start);
    reader.feed(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  // The same bytes in one piece give the same outcome.
  std::string whole;
  for (char c : input)
    if (c != '\xff') whole += c;
  HandoverReader once;
  once.feed(whole);
  if (once.status() != reader.status() || once.handover() != reader.handover())
    fail("the hand-over depends on how its bytes were split", input);

  if (reader.handover()) {
    // What was taken is written back as a line that reads the same.
    auto line = varlo::core::desktop::handover_line(*reader.handover());
    HandoverReader again;
    if (again.feed(line) != HandoverReader::Status::complete || again.handover() != reader.handover())
      fail("a hand-over does not survive its own line", line);
  }
  return 0;
}
