#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::commands {

namespace json = varlo_rpc::json;

// The argument error the page receives as a JSON string: "invalid args `key` for command `command`: reason".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// A reader's failure text with the values it quotes taken out, so that what the page sent (an API key among it) never
// comes back in an argument error: "invalid type: string \"…\", expected struct AddKey" becomes "invalid type:
// string, expected struct AddKey", and "unknown variant `…`, expected …" becomes "unknown variant, expected …". The
// kind of the value met stays; texts without a quoted value pass unchanged.
std::string without_values(std::string_view reason);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The page's named arguments of one invocation, parsed once and read key by key. Any thread.
class Payload {
 public:
  // Parses the invocation's JSON text. A payload that is not an object has no members; one that does not parse makes
  // every argument fail with the parser's text.
  static Payload parse(std::string_view json_text);

  // Reads the member `key` as `T`. A `std::optional` argument is absent when the member is missing or null; any
  // other is required. The error is the argument error for `command` and `key`.
  template <class T>
  std::expected<T, std::string> read(std::string_view command, std::string_view key) const {
    if (unparsed_) return std::unexpected(argument_error(command, key, *unparsed_));
    const json::Value* member = value_.find(key);
    if (member == nullptr) {
      if constexpr (is_optional<T>::value)
        return T{};
      else
        return std::unexpected(argument_error(command, key, missing_key(command, key)));
    }
    auto read = json::from_value<T>(*member);
    if (!read) return std::unexpected(argument_error(command, key, without_values(read.error().to_string())));
    return std::move(*read);
  }

 private:
  static std::string missing_key(std::string_view command, std::string_view key);

  json::Value value_;
  std::optional<std::string> unparsed_;
};

}  // namespace varlo::core::commands
