/*
 * Tests the page-embedding tool: content types by extension, the script hash, the compressed round
 * trip through core::decompress_asset, reading a page folder, and the errors for a missing
 * document, a document without <head> and an unqualified table name.
 */
#include "page_embedding.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/asset_server.hpp"
#include "support/temp_home.hpp"

namespace varlo::tools {
namespace {

namespace fs = std::filesystem;

TEST(PageEmbeddingTest, ContentTypesByExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  // Matching is on the exact extension: upper case ("/INDEX.HTML"), a dot only in a folder name
  // ("/assets.d/README") and unknown extensions all fall to application/octet-stream.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-C9vh.js", "text/javascript"},
      {"/assets/worker.mjs", "text/javascript"},
      {"/assets/index-gz8f.css", "text/css"},
      {"/assets/inter-latin-wght-normal.woff2", "font/woff2"},
      {"/assets/old.woff", "font/woff"},
      {"/favicon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/manifest.json", "application/json"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/assets.d/README", "application/octet-stream"},
      {"/INDEX.HTML", "application/octet-stream"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  // ".json" starts with ".js", yet is not a script, so the whole extension must match.
  EXPECT_TRUE(is_script("/a.js"));
  EXPECT_FALSE(is_script("/a.json"));
}

TEST(PageEmbeddingTest, ScriptHashIsTheSha256SourceExpression) {
  // Fixed inputs pin both the digest and the quoting, single quotes included.
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(PageEmbeddingTest, CompressedStreamsDecompressToTheInput) {
  std::string binary;
  for (int i = 0; i < 4096; ++i)
    binary += static_cast<char>((i * 7919) & 0xff);
  struct Case {
    std::string bytes;
    std::string_view type;
  };
  // The empty case still has to give a non-empty stored stream. The same binary bytes under two
  // types check that each type's handling round-trips.
  const Case cases[] = {
      {"", "text/css"},
      {std::string(10000, 'a') + "tail", "text/javascript"},
      {binary, "font/woff2"},
      {binary, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    std::string stored = brotli_compress(c.bytes, c.type);
    ASSERT_FALSE(stored.empty());
    // The asset carries the uncompressed size next to the compressed bytes, as decompress_asset is
    // given it.
    core::EmbeddedAsset asset{
        "/x", {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()}, c.bytes.size(), c.type};
    auto body = core::decompress_asset(asset);
    ASSERT_TRUE(body) << c.type;
    EXPECT_EQ(*body, c.bytes) << c.type;
  }
}

TEST(PageEmbeddingTest, ReadsEveryFileOfThePageSorted) {
  // The expected list is sorted by path string, nested folders included, so
  // "/assets/index-Fx03.css" comes before "/assets/runtime-Fx02.js" whatever the numbers say.
  auto files = read_page(VARLO_FIXTURE_PAGE);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> paths;
  for (const auto& file : *files)
    paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/about.html", "/assets/index-Fx01.js", "/assets/index-Fx03.css",
                                             "/assets/inter-latin-Fx04.woff2", "/assets/runtime-Fx02.js",
                                             "/docs/index.html", "/index.html"}));
}

// Creates the missing parent folders first, so a nested path can be written directly.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PageEmbeddingTest, APageNeedsItsDocument) {
  core::testing::TempHome home;
  const fs::path folder = home.root() / "dist";
  // The folder has a file but no index.html, which fails with its own message naming the folder.
  write_file(folder / "assets/a.js", "1");
  auto files = read_page(folder);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "the page folder " + folder.string() + " has no index.html");

  // A folder that does not exist fails earlier, on reading, with a different message.
  auto missing = read_page(folder / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot read the page folder ")) << missing.error();
}

TEST(PageEmbeddingTest, RefusesDocumentsWithoutHeadAndUnqualifiedNames) {
  std::vector<PageFile> files{{"/index.html", "<html><body></body></html>"}};
  // The name is qualified here, so the only fault left is the body-only document.
  auto no_head = generate_asset_source(files, "default-src 'self'", "varlo::core::testing::table");
  ASSERT_FALSE(no_head);
  EXPECT_EQ(no_head.error(), "/index.html: the document has no <head> start tag");

  // "<head></head>" alone has the start tag, so the document check passes and the unqualified name
  // is what fails.
  files[0].bytes = "<head></head>";
  auto unqualified = generate_asset_source(files, "default-src 'self'", "table");
  ASSERT_FALSE(unqualified);
  EXPECT_EQ(unqualified.error(), "the table's function needs a namespace");
}

}  // namespace
}  // namespace varlo::tools
