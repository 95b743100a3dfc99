#include "core/commands/arguments.hpp"

#include <array>

namespace varlo::core::commands {

namespace {

// The kinds of value that the reader quotes after "invalid type: " and "invalid value: ", with their content between
// backquotes.
constexpr std::array<std::string_view, 3> BACKQUOTED_KINDS = {"boolean", "integer", "floating point"};

// Splits "<value met>, expected …" into the value's kind and the rest (", expected …"); none when the text does not
// have that form.
std::optional<std::pair<std::string_view, std::string_view>> split_value_met(std::string_view text) {
  constexpr std::string_view STRING_OPENING = "string \"";
  if (text.starts_with(STRING_OPENING)) {
    // The reader escapes the string's quotes and backslashes, so the first unescaped quote ends it.
    for (std::size_t i = STRING_OPENING.size(); i < text.size(); ++i) {
      if (text[i] == '\\')
        ++i;
      else if (text[i] == '"')
        return std::pair{text.substr(0, STRING_OPENING.size() - 2), text.substr(i + 1)};
    }
    return std::nullopt;
  }
  for (std::string_view kind : BACKQUOTED_KINDS) {
    if (!text.starts_with(kind) || text.substr(kind.size()).rfind(" `", 0) != 0) continue;
    std::size_t close = text.find('`', kind.size() + 2);
    if (close == std::string_view::npos) return std::nullopt;
    return std::pair{kind, text.substr(close + 1)};
  }
  return std::pair{std::string_view(), text};  // null, sequence, map: no content
}

}  // namespace

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string without_values(std::string_view reason) {
  for (std::string_view prefix : {std::string_view("invalid type: "), std::string_view("invalid value: ")}) {
    if (!reason.starts_with(prefix)) continue;
    auto split = split_value_met(reason.substr(prefix.size()));
    // A shape the reader never writes: keep no part of it that could be the value.
    if (!split) return std::string(prefix.substr(0, prefix.size() - 2));
    auto [kind, rest] = *split;
    if (kind.empty()) return std::string(reason);
    return std::string(prefix).append(kind).append(rest);
  }
  constexpr std::string_view VARIANT = "unknown variant `";
  if (reason.starts_with(VARIANT)) {
    // The expected names are wire names, which hold no backquote, so the last "`, expected " ends the name met.
    std::size_t end = reason.rfind("`, expected ");
    if (end == std::string_view::npos || end < VARIANT.size()) return "unknown variant";
    return std::string("unknown variant").append(reason.substr(end + 1));
  }
  return std::string(reason);
}

Payload Payload::parse(std::string_view json_text) {
  Payload payload;
  auto parsed = json::parse_value(json_text);
  if (!parsed)
    payload.unparsed_ = without_values(parsed.error().to_string());
  else if (parsed->as_object())
    payload.value_ = std::move(*parsed);
  return payload;
}

std::string Payload::missing_key(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

}  // namespace varlo::core::commands
