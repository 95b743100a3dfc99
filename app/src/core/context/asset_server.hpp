#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/context/asset_table.hpp"

// Answers the web views' requests for the app's own origin from the embedded page. Pure functions over a table of
// constant data: safe from any thread.
namespace varlo::core {

// The file with exactly this path, or nullptr.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path);

// The file that answers a request path (the URL's decoded path; a query or fragment is ignored). One trailing "/"
// is dropped and the empty path is the document "/index.html". A path that names no file tries, in this order,
// the path with ".html" appended, with "/index.html" appended, and "/index.html", so every route of the page gets
// the document and the page's router picks the screen. nullptr only for a table without "/index.html".
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path);

enum class AssetError {
  not_found,  // the table has no "/index.html"
  corrupt,    // the stored stream does not decompress to the recorded size
};

struct ServedAsset {
  std::string_view path;  // the file that answered
  std::string_view content_type;
  std::string body;  // decompressed anew for every request
};

std::expected<std::string, AssetError> decompress_asset(const EmbeddedAsset& asset);

// resolve_asset, then the decompressed body and content type.
std::expected<ServedAsset, AssetError> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace varlo::core
