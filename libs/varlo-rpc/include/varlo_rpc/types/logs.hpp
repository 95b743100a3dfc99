/*
 * Defines one line of the daemon's log and the query that selects lines, with the level enum and
 * the codec declarations for each. LogLine is what the daemon sends. LogQuery holds only optional
 * filters, so a default-constructed query has every field absent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

// The levels are declared from least to most severe, the order that LogQuery's minimum-level
// filter is described against.
enum class LogLevel : std::uint8_t { Debug, Info, Warn, Error };

constexpr auto enum_decl(std::type_identity<LogLevel>) {
  return json::enumeration<LogLevel>("LogLevel", json::TYPES_MODULE, "")
      .with(json::variant("Debug", "debug"), json::variant("Info", "info"), json::variant("Warn", "warn"),
            json::variant("Error", "error"));
}

// One line of the daemon's log.
struct LogLine {
  json::UtcTimestamp at;
  // Value-initialized to Debug, the zero enumerator.
  LogLevel level{};
  std::string source;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

constexpr auto record_decl(std::type_identity<LogLine>) {
  return json::record<LogLine>("LogLine", json::TYPES_MODULE, "")
      .with(json::required_field("at", &LogLine::at), json::required_field("level", &LogLine::level),
            json::required_field("source", &LogLine::source, " Tunnel name, or `daemon`."),
            json::required_field("message", &LogLine::message,
                                 " Already redacted: tokens and JWTs never leave the daemon."));
}

// Which log lines to answer. The daemon does the selecting; this record only carries the query.
struct LogQuery {
  std::optional<std::string> source;
  std::optional<LogLevel> level;
  std::optional<std::string> contains;
  // Up to 4294967295 lines can be asked for; zero is a value that can be sent, and what it yields
  // is left to the daemon.
  std::optional<std::uint32_t> tail;
  bool operator==(const LogQuery&) const = default;
};

constexpr auto record_decl(std::type_identity<LogQuery>) {
  return json::record<LogQuery>("LogQuery", json::TYPES_MODULE, "")
      .with(json::optional_field("source", &LogQuery::source, " Tunnel name or `daemon`; all sources when absent."),
            json::optional_field("level", &LogQuery::level, " Minimum level."),
            json::optional_field("contains", &LogQuery::contains, " Case-insensitive substring."),
            json::optional_field("tail", &LogQuery::tail, " Newest N lines."));
}

}  // namespace varlo_rpc
