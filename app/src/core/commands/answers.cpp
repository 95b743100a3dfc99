/*
 * Builds the page's command answers: a success flag paired with JSON text, which is a literal
 * null, the error's failure body, or text escaped as a JSON string.
 */
#include "core/commands/answers.hpp"

namespace varlo::core::commands {

namespace json = varlo_rpc::json;

CommandAnswer null_answer() {
  return {true, "null"};
}

CommandAnswer error_answer(const varlo_rpc::TunnelError& error) {
  return {false, json::to_text(error.to_failure_body())};
}

CommandAnswer text_failure(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return {false, std::move(out)};
}

}  // namespace varlo::core::commands
