#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varlo::qt {

// One response of the app's own origin.
struct PageResource {
  std::string content_type;
  std::string body;
};

// What the `varlo` scheme serves for a request path (the URL's decoded path). The web views' only source of content:
// for now a placeholder document per window route, every other path getting the main document; none when there is
// nothing to serve.
std::optional<PageResource> page_resource(std::string_view path);

}  // namespace varlo::qt
