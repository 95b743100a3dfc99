#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Build step: turns the built page folder into the C++ source of an asset table (core/context/asset_table.hpp).
namespace varlo::tools {

struct PageFile {
  std::string path;   // "/index.html", "/assets/…"
  std::string bytes;  // as the page build wrote it
};

// Every regular file below the folder, sorted by path byte for byte. Fails with a sentence when the folder cannot
// be read or has no index.html (every request of the page falls back to it).
std::expected<std::vector<PageFile>, std::string> read_page(const std::filesystem::path& folder);

// The content type the page server answers for a file, by its extension.
std::string_view content_type_for(std::string_view path);

bool is_script(std::string_view path);

// The policy source expression for a script: "'sha256-" + standard base64 of its SHA-256 digest + "'".
std::string script_hash(std::string_view bytes);

// One brotli stream (quality 11, 22-bit window), tuned for fonts or text by the content type.
std::string brotli_compress(std::string_view bytes, std::string_view content_type);

// The source of the table for `files`: every script hashed, the configured policy completed with those hashes and
// written into every HTML document, every file compressed. The source defines `qualified_function` (for example
// "varlo::core::embedded_assets") returning the table. Fails with a sentence when a document has no <head>.
std::expected<std::string, std::string> generate_asset_source(std::vector<PageFile> files,
                                                              std::string_view configured_policy,
                                                              std::string_view qualified_function);

}  // namespace varlo::tools
