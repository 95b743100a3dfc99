#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "varlo_rpc/types/logs.hpp"

// Log lines as the pages get them. A daemon may send a line as long as its largest message; a page shows a few dozen
// lines and has no use for megabytes of one, while every window's copy of such a line costs its size again. The
// whole line stays in the daemon's own log folder, which "Show log" opens.
namespace varlo::core::daemon {

// The bytes of a long message that the pages get.
inline constexpr std::size_t LOG_MESSAGE_KEPT = 64 * 1024;

// A message of more than LOG_MESSAGE_KEPT bytes cut to its first LOG_MESSAGE_KEPT bytes at most, between two UTF-8
// characters, and ended with "… [N more bytes]", N being the bytes cut off; a shorter one as it is. Every way a log
// line reaches a page (a `log` event, a followed line, the `logs` answer) is cut by this one function, so one line
// reads the same whichever way it came, and the page's cache recognises it as one. Any thread.
std::string cut_long_message(std::string message);
varlo_rpc::LogLine cut_long_line(varlo_rpc::LogLine line);
void cut_long_lines(std::vector<varlo_rpc::LogLine>& lines);

}  // namespace varlo::core::daemon
