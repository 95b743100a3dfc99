/*
 * Turns the asset server's answer into a PageResource, copying the content type and moving the
 * body; no answer gives none.
 */
#include "qt/page_source.hpp"

#include "core/context/asset_server.hpp"

namespace varlo::qt {

std::optional<PageResource> page_resource(const core::AssetTable& assets, std::string_view path) {
  auto served = core::serve_asset(assets, path);
  if (!served) return std::nullopt;
  return PageResource{std::string(served->content_type), std::move(served->body)};
}

}  // namespace varlo::qt
