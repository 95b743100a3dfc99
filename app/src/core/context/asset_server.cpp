/*
 * Maps a request path to one embedded file and decompresses that file on demand. resolve_asset
 * trims the path, then falls back through a series of find_asset lookups. find_asset is a binary
 * search, so it depends on the table being sorted by path. serve_asset chains resolve_asset with
 * decompress_asset, which inflates the brotli stream into a buffer of the recorded size.
 */
#include "core/context/asset_server.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace varlo::core {
namespace {

constexpr std::string_view INDEX_PATH = "/index.html";

}  // namespace

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path) {
  // lower_bound needs the table's byte-order sort; the equality check turns the insertion point
  // into a hit or nullptr.
  auto it = std::ranges::lower_bound(table.files, path, {}, &EmbeddedAsset::path);
  return it != table.files.end() && it->path == path ? &*it : nullptr;
}

const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) return find_asset(table, INDEX_PATH);

  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  if (auto* asset = find_asset(table, key)) return asset;
  if (auto* asset = find_asset(table, key + ".html")) return asset;
  if (auto* asset = find_asset(table, key + std::string(INDEX_PATH))) return asset;
  return find_asset(table, INDEX_PATH);
}

std::expected<std::string, AssetError> decompress_asset(const EmbeddedAsset& asset) {
  // The buffer is sized from the recorded size, and output of any other length fails as corrupt,
  // because `written` must equal asset.size.
  std::string body(asset.size, '\0');
  std::size_t written = body.size();
  auto result = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &written,
                                        reinterpret_cast<std::uint8_t*>(body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size) return std::unexpected(AssetError::corrupt);
  return body;
}

std::expected<ServedAsset, AssetError> serve_asset(const AssetTable& table, std::string_view request_path) {
  const EmbeddedAsset* asset = resolve_asset(table, request_path);
  if (asset == nullptr) return std::unexpected(AssetError::not_found);
  auto body = decompress_asset(*asset);
  if (!body) return std::unexpected(body.error());
  return ServedAsset{asset->path, asset->content_type, std::move(*body)};
}

}  // namespace varlo::core
