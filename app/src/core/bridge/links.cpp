#include "core/bridge/links.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace varlo::core::bridge {

bool opens_externally(std::string_view url) {
  static constexpr std::string_view SCHEMES[] = {"http", "https", "mailto", "tel"};
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::ranges::find(SCHEMES, scheme) != std::end(SCHEMES);
}

}  // namespace varlo::core::bridge
