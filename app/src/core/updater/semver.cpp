/*
 * Parses semantic versions and orders them by precedence. `parse_semver` takes the build metadata
 * after the first '+', then the pre-release after the first '-' in what is left, then needs
 * exactly three numeric core parts. Along the way it rejects empty identifiers, unexpected
 * characters and leading zeros. `precedence` compares the core numbers, ranks a release above its
 * pre-releases, then compares pre-release identifiers one by one. Build metadata never takes part
 * in the order.
 */
#include "core/updater/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace varlo::core::updater {

namespace {

// Empty text is not digits, so an empty part is never a number.
bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// "0" is accepted but "01" is not. A value beyond 64 bits, such as "18446744073709551616", makes
// `from_chars` fail and is reported as too large.
std::expected<std::uint64_t, std::string> number(std::string_view text, std::string_view what) {
  if (!all_digits(text)) return std::unexpected("the " + std::string(what) + " version is not a number");
  if (text.size() > 1 && text.front() == '0')
    return std::unexpected("the " + std::string(what) + " version has a leading zero");
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size())
    return std::unexpected("the " + std::string(what) + " version is too large");
  return value;
}

// Empty parts are kept: "1..2" gives {"1", "", "2"} and "" gives {""}, so the callers' checks see
// and reject every empty identifier.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::expected<SemVersion, std::string> parse_semver(std::string_view text) {
  const std::string prefix = "invalid semantic version `" + std::string(text) + "`: ";
  SemVersion version;
  // The '+' is cut first, so a dash inside build metadata, as in "1.0.0+x-y", is not read as a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto part : split(build, '.'))
      if (!identifier_chars(part)) return std::unexpected(prefix + "empty or unexpected character in build metadata");
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash starts the pre-release; later ones belong to identifiers, so "1.0.0-rc-1"
  // has the single identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!identifier_chars(part)) return std::unexpected(prefix + "empty or unexpected character in pre-release");
      if (all_digits(part) && part.size() > 1 && part.front() == '0')
        return std::unexpected(prefix + "a numeric pre-release identifier has a leading zero");
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::unexpected(prefix + "expected MAJOR.MINOR.PATCH");
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  std::string_view names[] = {"major", "minor", "patch"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = number(core[i], names[i]);
    if (!value) return std::unexpected(prefix + value.error());
    *fields[i] = *value;
  }
  return version;
}

std::strong_ordering precedence(const SemVersion& a, const SemVersion& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
    return order;
  // A release outranks a pre-release with the same core: 1.0.0 is greater than 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // A numeric identifier ranks below an alphanumeric one, and alphanumeric ones compare byte by
  // byte. So "rc.2" comes before "rc.10", "1" before "alpha", and "Beta" before "alpha".
  for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool x_number = all_digits(x);
    const bool y_number = all_digits(y);
    std::strong_ordering order = std::strong_ordering::equal;
    if (x_number && y_number)
      order = x.size() != y.size() ? x.size() <=> y.size() : x <=> y;  // no leading zeros: length orders first
    else if (x_number != y_number)
      order = x_number ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      order = x <=> y;
    if (order != 0) return order;
  }
  // When all shared identifiers are equal, the longer list is greater: 1.0.0-alpha is less than
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace varlo::core::updater
