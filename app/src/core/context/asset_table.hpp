#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varlo::core {

// One file of the built page, as the build embedded it.
struct EmbeddedAsset {
  std::string_view path;                 // below the page's root, "/index.html" or "/assets/…"; case-sensitive
  std::span<const std::uint8_t> stored;  // the file's bytes as one brotli stream
  std::size_t size = 0;                  // the file's size once decompressed
  std::string_view content_type;
};

// The page the executable carries: generated at build time, constant data of the executable.
struct AssetTable {
  std::span<const EmbeddedAsset> files;             // sorted by path, byte for byte, each path once
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" for every script file of the page
};

}  // namespace varlo::core
