/*
 * Reads a built page folder into path-sorted files and turns them into the C++ source of an
 * embedded asset table. read_page collects the files. generate_asset_source hashes every script
 * with script_hash and completes the configured policy with those hashes. It writes that policy
 * into each HTML file, compresses each file with brotli_compress and prints one byte array per
 * file plus the FILES and SCRIPT_HASHES tables. content_type_for maps extensions to types, which
 * also decide what counts as a script or HTML and which brotli mode is used. Hashing must come
 * first because the policy written into the documents carries the hashes.
 */
#include "page_embedding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>

#include <brotli/encode.h>
#include <sodium.h>

#include "core/context/page_policy.hpp"

namespace varlo::tools {
namespace {

namespace fs = std::filesystem;

// An extension, dot included, paired with its served type; matching is exact and case-sensitive,
// so ".HTML" gets the fallback.
struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Searched linearly by content_type_for; an unlisted extension is served as FALLBACK_CONTENT_TYPE
// and, being neither script nor HTML, is compressed in generic mode.
constexpr std::array<ContentType, 12> CONTENT_TYPES{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".txt", "text/plain"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
}};

constexpr std::string_view FALLBACK_CONTENT_TYPE = "application/octet-stream";

// The text from the last dot, provided that dot lies in the final segment: "/assets/app.min.js"
// gives ".js", while "/v1.2/LICENSE" gives empty because its dot comes before the last slash.
std::string_view extension_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool is_html(std::string_view path) {
  return content_type_for(path).starts_with("text/html");
}

// A C++ string literal holding `text` byte for byte (an octal escape takes at most three digits, so a digit that
// follows one stays a character of its own).
std::string string_literal(std::string_view text) {
  static constexpr char OCTAL[] = "01234567";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      // Every other byte becomes a full three-digit octal escape, high bits first: 0x0A gives \012
      // and 0xE2 (226 = 3·64 + 4·8 + 2) gives \342.
      out += '\\';
      out += OCTAL[(byte >> 6) & 7];
      out += OCTAL[(byte >> 3) & 7];
      out += OCTAL[byte & 7];
    }
  }
  return out + "\"";
}

// Appends each byte as a 0x.. literal followed by a comma, 24 per line, each line starting fresh
// and indented four spaces; the final comma is legal inside the caller's braces.
void append_bytes(std::string& out, std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    out += i % 24 == 0 ? "\n    " : " ";
    out += "0x";
    out += HEX[byte >> 4];
    out += HEX[byte & 15];
    out += ',';
  }
}

}  // namespace

std::expected<std::vector<PageFile>, std::string> read_page(const fs::path& folder) {
  std::vector<PageFile> files;
  std::error_code error;
  // The error_code overloads keep the walk from throwing; the loop stops at the first error, which
  // is reported after it.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reading to the end sets both eof and fail, so only a stop before eof counts as a read
    // failure.
    if (!in.good() && !in.eof()) return std::unexpected("cannot read " + it->path().string());
    // Paths become rooted and slash-separated on every platform: folder/assets/app.js gives
    // "/assets/app.js".
    files.push_back({"/" + it->path().lexically_relative(folder).generic_string(), std::move(bytes)});
  }
  if (error) return std::unexpected("cannot read the page folder " + folder.string() + ": " + error.message());
  // Sorting fixes the table order regardless of directory iteration order, and the binary_search
  // below depends on it.
  std::ranges::sort(files, {}, &PageFile::path);
  if (!std::ranges::binary_search(files, std::string_view("/index.html"), {}, &PageFile::path)) {
    return std::unexpected("the page folder " + folder.string() + " has no index.html");
  }
  return files;
}

std::string_view content_type_for(std::string_view path) {
  std::string_view extension = extension_of(path);
  auto it = std::ranges::find(CONTENT_TYPES, extension, &ContentType::extension);
  return it != CONTENT_TYPES.end() ? it->type : FALLBACK_CONTENT_TYPE;
}

bool is_script(std::string_view path) {
  return content_type_for(path).starts_with("text/javascript");
}

std::string script_hash(std::string_view bytes) {
  // sodium_init returns 0 or 1 once the library is ready, so calling it for each script is
  // harmless; a negative result yields an empty hash.
  if (sodium_init() < 0) return {};
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The encoded length includes the NUL that sodium_bin2base64 writes, so text.data() can be read
  // as a C string.
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> text{};
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text.data()) + "'";
}

std::string brotli_compress(std::string_view bytes, std::string_view content_type) {
  BrotliEncoderMode mode = content_type.starts_with("font/")   ? BROTLI_MODE_FONT
                           : content_type.starts_with("text/") ? BROTLI_MODE_TEXT
                                                               : BROTLI_MODE_GENERIC;
  // The buffer starts at brotli's worst-case bound; written goes in as that capacity and comes
  // back as the stream length used by the resize.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t written = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, mode, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &written,
                            reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
    // Only reachable when the input is too large for a size bound; the build stops on the empty result's check.
    return {};
  }
  out.resize(written);
  return out;
}

std::expected<std::string, std::string> generate_asset_source(std::vector<PageFile> files,
                                                              std::string_view configured_policy,
                                                              std::string_view qualified_function) {
  // Split at the last "::": "varlo::core::embedded_assets" gives namespace "varlo::core" and
  // function "embedded_assets".
  std::size_t split = qualified_function.rfind("::");
  if (split == std::string_view::npos) return std::unexpected("the table's function needs a namespace");
  std::string_view name_space = qualified_function.substr(0, split);
  std::string_view function = qualified_function.substr(split + 2);

  // Hashes follow the sorted file order; the same list completes the policy and is emitted as
  // SCRIPT_HASHES.
  std::vector<std::string> hashes;
  for (const auto& file : files) {
    if (is_script(file.path)) hashes.push_back(script_hash(file.bytes));
  }
  std::string policy = core::complete_policy(configured_policy, hashes);
  for (auto& file : files) {
    if (!is_html(file.path)) continue;
    auto with_policy = core::insert_policy_element(file.bytes, policy);
    if (!with_policy) return std::unexpected(file.path + ": " + with_policy.error());
    file.bytes = std::move(*with_policy);
  }

  std::string out =
      "// Generated by varlo_embed_assets from the built page; every change is lost at the next build.\n"
      "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
      "#include \"core/context/asset_table.hpp\"\n\nnamespace {\n";
  // Entries are gathered separately because each FILE_i array must be defined before the FILES
  // table that names it.
  std::string entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string_view type = content_type_for(files[i].path);
    std::string stored = brotli_compress(files[i].bytes, type);
    if (stored.empty()) return std::unexpected("cannot compress " + files[i].path);
    std::string name = "FILE_" + std::to_string(i);
    out += "\nconstexpr std::uint8_t " + name + "[] = {";
    append_bytes(out, stored);
    out += "\n};\n";
    // Each entry holds path, compressed array, uncompressed size and content type; for HTML the
    // size includes the inserted policy.
    entries += "    {" + string_literal(files[i].path) + ", " + name + ", " + std::to_string(files[i].bytes.size()) +
               ", " + string_literal(type) + "},\n";
  }
  out += "\nconstexpr std::array<varlo::core::EmbeddedAsset, " + std::to_string(files.size()) + "> FILES{{\n" +
         entries + "}};\n";
  out += "\nconstexpr std::array<std::string_view, " + std::to_string(hashes.size()) + "> SCRIPT_HASHES{{\n";
  for (const auto& hash : hashes)
    out += "    " + string_literal(hash) + ",\n";
  out += "}};\n\n}  // namespace\n\nnamespace " + std::string(name_space) + " {\n\nvarlo::core::AssetTable " +
         std::string(function) + "() { return {FILES, SCRIPT_HASHES}; }\n\n}  // namespace " + std::string(name_space) +
         "\n";
  return out;
}

}  // namespace varlo::tools
