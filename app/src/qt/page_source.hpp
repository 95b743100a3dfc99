#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/context/asset_table.hpp"

namespace varlo::qt {

// One response of the app's own origin.
struct PageResource {
  std::string content_type;
  std::string body;
};

// What the `varlo` scheme serves for a request path (the URL's decoded path): the embedded page's file for it, with
// the page's route fallbacks. The web views' only source of content; none when there is nothing to serve.
std::optional<PageResource> page_resource(const core::AssetTable& assets, std::string_view path);

}  // namespace varlo::qt
