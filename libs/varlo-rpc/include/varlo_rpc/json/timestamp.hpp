#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace varlo_rpc::json {

// A point in time in UTC with nanosecond precision. `nanos` runs to 1,999,999,999 so that a leap second (second 60
// of a minute) can be held: it is the last second of that minute with a billion nanoseconds added.
struct UtcTimestamp {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, leap seconds not counted
  std::uint32_t nanos = 0;

  auto operator<=>(const UtcTimestamp&) const = default;

  // Builds a timestamp from a civil UTC date and time; `second` may be 60 for a leap second.
  static UtcTimestamp from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                 unsigned second, std::uint32_t nanos = 0);
};

// Parses an RFC 3339 date and time with any offset and converts it to UTC. On failure the text names the reason.
std::expected<UtcTimestamp, std::string> parse_rfc3339(std::string_view text);

// Appends the RFC 3339 UTC form: fraction digits only when non-zero, 3, 6 or 9 of them; then Z.
void format_rfc3339(const UtcTimestamp& t, std::string& out);

}  // namespace varlo_rpc::json
