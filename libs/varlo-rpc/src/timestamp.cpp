/*
 * Converts between RFC 3339 text and UtcTimestamp, a count of seconds since 1970-01-01 UTC plus
 * nanoseconds. parse_rfc3339 first tries usual_date_time, a fast reader for the common fixed
 * shape. When that fails, it uses a Cursor that keeps the first error message. It then reads an
 * optional fraction and the offset, checks ranges, and builds the value through from_civil and
 * days_from_civil. format_rfc3339 goes the other way through civil_from_days and always writes UTC
 * with 'Z'. A leap second is stored as second 59 with nanos of a billion or more, and the
 * formatter turns it back into second 60.
 */
#include "varlo_rpc/json/timestamp.hpp"

#include <cstdio>

namespace varlo_rpc::json {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar algorithms).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March so that a leap day falls at the end of its year; January 2000 is
  // handled as month 11 of 1999.
  y -= m <= 2;
  // Floor division for negative years: y = -1 gives (-1 - 399) / 400 = -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: March 1 gives 0, and January 1 gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 this gives era 4 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Inverse of days_from_civil: shifts z to count from 0000-03-01 and splits it into 400-year eras.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the calendar year after the March-based one.
  return {y + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

constexpr const char* INVALID = "input contains invalid characters";
constexpr const char* TOO_SHORT = "premature end of input";
constexpr const char* TOO_LONG = "trailing input";
constexpr const char* OUT_OF_RANGE = "input is out of range";

// fail returns false so the reads can be chained with &&; only the first error is kept, so the
// message names the earliest problem.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  const char* error = nullptr;

  bool fail(const char* e) {
    if (!error) error = e;
    return false;
  }
  bool digits(std::size_t n, unsigned& out) {
    out = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (i >= s.size()) return fail(TOO_SHORT);
      char c = s[i];
      if (c < '0' || c > '9') return fail(INVALID);
      out = out * 10 + static_cast<unsigned>(c - '0');
      ++i;
    }
    return true;
  }
  // A zero alternative means no alternative, so literal('-') accepts only '-'.
  bool literal(char a, char b = 0, char c = 0) {
    if (i >= s.size()) return fail(TOO_SHORT);
    char x = s[i];
    if (x != a && (!b || x != b) && (!c || x != c)) return fail(INVALID);
    ++i;
    return true;
  }
};

// The date and time at the start of `text` in their usual form, "YYYY-MM-DDTHH:MM:SS", read without a cursor's
// checks per character: the length read, or 0 when the text starts with anything else.
std::size_t usual_date_time(std::string_view text, unsigned& year, unsigned& month, unsigned& day, unsigned& hour,
                            unsigned& minute, unsigned& second) {
  // Only the shape is checked here; month, day and time ranges are checked by the caller once the
  // whole text has been read.
  constexpr std::string_view SHAPE = "0000-00-00T00:00:00";
  if (text.size() < SHAPE.size()) return 0;
  for (std::size_t i = 0; i < SHAPE.size(); ++i) {
    bool ok = SHAPE[i] == '0' ? text[i] >= '0' && text[i] <= '9' : text[i] == SHAPE[i];
    if (!ok) return 0;
  }
  auto at = [&](std::size_t i, std::size_t n) {
    unsigned v = 0;
    for (std::size_t k = i; k < i + n; ++k) v = v * 10 + static_cast<unsigned>(text[k] - '0');
    return v;
  };
  year = at(0, 4), month = at(5, 2), day = at(8, 2), hour = at(11, 2), minute = at(14, 2), second = at(17, 2);
  return SHAPE.size();
}

}  // namespace

UtcTimestamp UtcTimestamp::from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                      unsigned second, std::uint32_t nanos) {
  std::uint32_t extra = 0;
  // A leap second becomes second 59 plus an extra second's worth of nanos, so days times 86400
  // plus the time stays within the minute.
  if (second == 60) {
    second = 59;
    extra = 1'000'000'000;
  }
  std::int64_t secs = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return {secs, nanos + extra};
}

std::expected<UtcTimestamp, std::string> parse_rfc3339(std::string_view text) {
  Cursor c{text};
  unsigned year, month, day, hour, minute, second;
  // Date, separator (T, t or a blank), time.
  if (std::size_t n = usual_date_time(text, year, month, day, hour, minute, second))
    c.i = n;
  else if (!(c.digits(4, year) && c.literal('-') && c.digits(2, month) && c.literal('-') && c.digits(2, day) &&
             c.literal('T', 't', ' ') && c.digits(2, hour) && c.literal(':') && c.digits(2, minute) && c.literal(':') &&
             c.digits(2, second)))
    return std::unexpected(c.error);
  // scale starts at a tenth of a second; ".5" gives 500000000. After nine digits scale reaches 0,
  // so later digits add nothing.
  std::uint32_t nanos = 0;
  if (c.i < text.size() && text[c.i] == '.') {
    ++c.i;
    std::size_t start = c.i;
    std::uint32_t scale = 100'000'000;
    while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
      // Digits past the ninth are read and dropped.
      nanos += static_cast<std::uint32_t>(text[c.i] - '0') * scale;
      scale /= 10;
      ++c.i;
    }
    // A dot must be followed by at least one digit.
    if (c.i == start) return std::unexpected(c.i >= text.size() ? TOO_SHORT : INVALID);
  }
  if (c.i >= text.size()) return std::unexpected(TOO_SHORT);
  std::int64_t offset_seconds = 0;
  char z = text[c.i];
  if (z == 'Z' || z == 'z') {
    ++c.i;
  } else if (z == '+' || z == '-') {
    ++c.i;
    unsigned oh, om;
    if (!c.digits(2, oh)) return std::unexpected(c.error);
    // The colon in the offset is optional, so "+0200" and "+02:00" both read.
    if (c.i < text.size() && text[c.i] == ':') ++c.i;
    if (!c.digits(2, om)) return std::unexpected(c.error);
    if (oh > 23 || om > 59) return std::unexpected(OUT_OF_RANGE);
    // The offset is subtracted later, so "10:00:00+02:00" becomes 08:00:00Z.
    offset_seconds = (z == '+' ? 1 : -1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
  } else {
    return std::unexpected(INVALID);
  }
  if (c.i != text.size()) return std::unexpected(TOO_LONG);
  // Ranges are checked only after the whole text has been read, so syntax errors take precedence
  // over range errors.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::unexpected(OUT_OF_RANGE);
  // A day that does not exist in its month is rejected, for example 2023-02-29, since 2023 is not
  // a leap year.
  if (day > days_in_month(year, month)) return std::unexpected(OUT_OF_RANGE);
  UtcTimestamp t = UtcTimestamp::from_civil(year, month, day, hour, minute, second, nanos);
  t.seconds -= offset_seconds;
  return t;
}

void format_rfc3339(const UtcTimestamp& t, std::string& out) {
  // Floor division: -1 second gives days -1 and rem 86399, which formats as 1969-12-31T23:59:59.
  std::int64_t days = t.seconds / 86400;
  std::int64_t rem = t.seconds % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  Civil c = civil_from_days(days);
  unsigned second = static_cast<unsigned>(rem % 60);
  std::uint32_t nanos = t.nanos;
  if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    second += 1;  // a leap second is written as second 60
  }
  char buf[64];
  int n;
  // Years outside 0..9999 carry a sign and at least four digits: -1 is written as "-0001" and
  // 10000 as "+10000".
  if (c.year >= 0 && c.year <= 9999)
    n = std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(c.year));
  else
    n = std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(c.year));
  out.append(buf, static_cast<std::size_t>(n));
  n = std::snprintf(buf, sizeof buf, "-%02u-%02uT%02u:%02u:%02u", c.month, c.day, static_cast<unsigned>(rem / 3600),
                    static_cast<unsigned>(rem / 60 % 60), second);
  out.append(buf, static_cast<std::size_t>(n));
  if (nanos != 0) {
    // Uses the shortest of 3, 6 or 9 fraction digits that keeps the value; 500000000 nanos is
    // written as ".500".
    if (nanos % 1'000'000 == 0)
      n = std::snprintf(buf, sizeof buf, ".%03u", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      n = std::snprintf(buf, sizeof buf, ".%06u", nanos / 1'000);
    else
      n = std::snprintf(buf, sizeof buf, ".%09u", nanos);
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += 'Z';
}

}  // namespace varlo_rpc::json
