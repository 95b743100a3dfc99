#include "core/daemon/long_lines.hpp"

namespace varlo::core::daemon {

namespace {

bool continues_a_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::string cut_long_message(std::string message) {
  if (message.size() <= LOG_MESSAGE_KEPT) return message;
  std::size_t kept = LOG_MESSAGE_KEPT;
  while (kept > 0 && continues_a_character(message[kept]))
    --kept;
  // A new string rather than a shortened one: the long one's storage goes with it.
  std::string cut = message.substr(0, kept);
  cut += "… [" + std::to_string(message.size() - kept) + " more bytes]";
  return cut;
}

varlo_rpc::LogLine cut_long_line(varlo_rpc::LogLine line) {
  line.message = cut_long_message(std::move(line.message));
  return line;
}

void cut_long_lines(std::vector<varlo_rpc::LogLine>& lines) {
  for (auto& line : lines)
    line = cut_long_line(std::move(line));
}

}  // namespace varlo::core::daemon
