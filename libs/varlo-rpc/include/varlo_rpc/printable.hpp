#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varlo_rpc {

// How much of one foreign text a log line or a message carries; the rest is cut.
inline constexpr std::size_t PRINTABLE_LIMIT = 2048;

// Foreign text (from the daemon or the page) made safe for a log line or an error message, so it can neither forge
// or hide lines nor send a terminal or bidirectional control: line feed, carriage return and tab become \n, \r and
// \t; the other C0 controls, DEL, the C1 controls and bytes that are not well-formed UTF-8 become \xNN; the
// bidirectional controls and the line and paragraph separators become \u{NNNN}. Everything else is kept, so printable
// text reads as it was and applying this twice changes nothing more. Beyond `limit` bytes of the text, the rest is cut
// at a character boundary and replaced by "... (N more bytes)". Any thread.
std::string printable(std::string_view text, std::size_t limit = PRINTABLE_LIMIT);

}  // namespace varlo_rpc
