/*
 * Checks how request paths map to files in an embedded asset table and how those files are served.
 * resolve_asset normalises a path and falls back to the document, while find_asset looks up exact
 * paths only. serve_asset resolves and decompresses a file and attaches its content type.
 * decompress_asset rejects a stream that does not inflate to its recorded size. Served bodies are
 * compared with the fixture page's files read from disk.
 */
#include "core/context/asset_server.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fixture_assets.hpp"

namespace varlo::core {
namespace {

// relative_path() drops the leading slash, because joining an absolute path would replace the
// fixture directory instead of extending it.
std::string read_fixture(std::string_view path) {
  std::ifstream in(std::filesystem::path(VARLO_FIXTURE_PAGE) / std::filesystem::path(path).relative_path(),
                   std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Resolution {
  std::string_view request;
  std::string_view served;
};

TEST(AssetServerTest, ResolvesRequestPaths) {
  const AssetTable table = testing::fixture_assets();
  // Query and fragment are dropped, one trailing slash is removed and a missing leading slash is
  // added. An extensionless path tries .html and then /index.html, as /about and /docs show.
  // Anything that matches no file, including a case mismatch, a double trailing slash or a ..
  // segment, is served the document.
  const Resolution cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/menubar", "/index.html"},
      {"/menubar/", "/index.html"},
      {"/?dialog=settings", "/index.html"},
      {"/menubar#top", "/index.html"},
      {"/assets/index-Fx01.js", "/assets/index-Fx01.js"},
      {"/assets/index-Fx01.js?v=2", "/assets/index-Fx01.js"},
      {"/assets/index-Fx01.js/", "/assets/index-Fx01.js"},
      {"assets/index-Fx03.css", "/assets/index-Fx03.css"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/docs/?q=1", "/docs/index.html"},
      {"/assets/INDEX-FX01.JS", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/assets/index-Fx01.js//", "/index.html"},
      {"/../index.html", "/index.html"},
      {"//", "/index.html"},
  };
  for (const auto& c : cases) {
    const EmbeddedAsset* asset = resolve_asset(table, c.request);
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
  }
}

// Unlike resolve_asset, find_asset neither adds a slash, tries an extension nor falls back.
TEST(AssetServerTest, FindsExactPathsOnly) {
  const AssetTable table = testing::fixture_assets();
  ASSERT_NE(find_asset(table, "/about.html"), nullptr);
  EXPECT_EQ(find_asset(table, "/about"), nullptr);
  EXPECT_EQ(find_asset(table, "about.html"), nullptr);
  EXPECT_EQ(find_asset(table, "/"), nullptr);
}

// Everything but the documents is served exactly as the page build wrote it.
TEST(AssetServerTest, ServesFilesByteForByteWithTheirContentType) {
  const AssetTable table = testing::fixture_assets();
  struct Case {
    std::string_view path;
    std::string_view content_type;
  };
  const Case cases[] = {
      {"/assets/index-Fx01.js", "text/javascript"},
      {"/assets/runtime-Fx02.js", "text/javascript"},
      {"/assets/index-Fx03.css", "text/css"},
      {"/assets/inter-latin-Fx04.woff2", "font/woff2"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->path, c.path);
    EXPECT_EQ(served->content_type, c.content_type) << c.path;
    // The served body must equal the file on disk byte for byte.
    EXPECT_EQ(served->body, read_fixture(c.path)) << c.path;
  }
}

TEST(AssetServerTest, ServesRoutesTheDocument) {
  const AssetTable table = testing::fixture_assets();
  auto root = serve_asset(table, "/");
  auto menubar = serve_asset(table, "/menubar");
  ASSERT_TRUE(root && menubar);
  EXPECT_EQ(root->path, "/index.html");
  EXPECT_EQ(root->content_type, "text/html");
  EXPECT_EQ(root->body, menubar->body);
  EXPECT_NE(root->body.find("<div id=\"root\"></div>"), std::string::npos);
}

TEST(AssetServerTest, ATableWithoutTheDocumentAnswersNotFound) {
  const AssetTable table = testing::fixture_assets();
  std::vector<EmbeddedAsset> without_index;
  for (const auto& file : table.files) {
    if (file.path != "/index.html") without_index.push_back(file);
  }
  // A table without the document and without script hashes.
  const AssetTable partial{without_index, {}};
  // A route falls back to the document, so without it the answer is not_found, as it is for an
  // empty table.
  EXPECT_EQ(serve_asset(partial, "/menubar").error(), AssetError::not_found);
  EXPECT_EQ(serve_asset(AssetTable{}, "/").error(), AssetError::not_found);
  // A path that resolves to another file is still served.
  EXPECT_TRUE(serve_asset(partial, "/about"));
}

TEST(AssetServerTest, ABrokenStreamIsReportedAsCorrupt) {
  const EmbeddedAsset* script = find_asset(testing::fixture_assets(), "/assets/index-Fx01.js");
  ASSERT_NE(script, nullptr);
  ASSERT_TRUE(decompress_asset(*script));

  // Four damaged copies: the size one too large, the size one too small, the stored stream cut by
  // one byte, and arbitrary bytes in place of the stream. Each must be reported as corrupt.
  EmbeddedAsset longer = *script;
  longer.size += 1;
  EmbeddedAsset shorter = *script;
  shorter.size -= 1;
  EmbeddedAsset truncated = *script;
  truncated.stored = script->stored.first(script->stored.size() - 1);
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  EmbeddedAsset noise = *script;
  noise.stored = garbage;
  for (const auto& broken : {longer, shorter, truncated, noise}) {
    EXPECT_EQ(decompress_asset(broken).error(), AssetError::corrupt);
  }
}

}  // namespace
}  // namespace varlo::core
