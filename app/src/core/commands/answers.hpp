#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/commands/command_handler.hpp"
#include "varlo_rpc/error.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::commands {

// Success with the JSON text `null`.
CommandAnswer null_answer();
// Failure with the error as the page's object: "account", "code", "hint", "message", the optional ones only when
// present.
CommandAnswer error_answer(const varlo_rpc::TunnelError& error);
// Failure with `text` as a JSON string: argument errors, a state that is not managed, a writer's failure.
CommandAnswer text_failure(std::string_view text);

// Success with `value` written as compact JSON, or failure with the writer's error text.
template <class T>
CommandAnswer value_answer(const T& value) {
  auto written = varlo_rpc::json::to_json(value);
  if (!written) return text_failure(written.error().message);
  return {true, std::move(*written)};
}

// The answer of a fallible outcome: its value (null for none) or its error.
template <class T>
CommandAnswer fallible_answer(const std::expected<T, varlo_rpc::TunnelError>& outcome) {
  if (!outcome) return error_answer(outcome.error());
  if constexpr (std::is_void_v<T>)
    return null_answer();
  else
    return value_answer(*outcome);
}

}  // namespace varlo::core::commands
