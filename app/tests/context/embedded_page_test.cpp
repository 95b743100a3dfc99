// Checks that hold for any page the build embeds: the product's page and the fixture page alike.

#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/context/asset_server.hpp"
#include "core/context/embedded_assets.hpp"
#include "fixture_assets.hpp"
#include "varlo_config/app_config.hpp"

namespace varlo::core {
namespace {

// The policy element up to the opening quote of its content, so the attribute value starts right
// after it.
constexpr std::string_view POLICY_ELEMENT = "<meta http-equiv=\"Content-Security-Policy\" content=\"";

// Computed here with libsodium directly, independently of the build step.
std::string hash_source(std::string_view bytes) {
  // SHA-256 of the script's bytes in standard padded base64, wrapped as 'sha256-…' the way a
  // policy names a script.
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text) + "'";
}

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is given an unsigned char, as the C library requires for bytes above 127.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Counts non-overlapping occurrences, resuming just after each match.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// A page under test: its name for the test label and the function that builds its table.
struct Page {
  const char* name;
  AssetTable (*table)();
};

// Lets GoogleTest print a parameter by its name.
void PrintTo(const Page& page, std::ostream* out) {
  *out << page.name;
}

class EmbeddedPageTest : public ::testing::TestWithParam<Page> {
 protected:
  AssetTable table_ = GetParam().table();

  // Returns pointers into table_, valid while the fixture lives.
  std::vector<const EmbeddedAsset*> files_where(bool (*keep)(std::string_view content_type)) const {
    std::vector<const EmbeddedAsset*> out;
    for (const auto& file : table_.files) {
      if (keep(file.content_type)) out.push_back(&file);
    }
    return out;
  }

  std::vector<const EmbeddedAsset*> scripts() const {
    return files_where([](std::string_view type) { return type.starts_with("text/javascript"); });
  }

  std::vector<const EmbeddedAsset*> documents() const {
    return files_where([](std::string_view type) { return type.starts_with("text/html"); });
  }

  // Hashes of every script's decompressed body in table order; value() throws if a script fails to
  // decompress.
  std::vector<std::string> expected_hashes() const {
    std::vector<std::string> hashes;
    for (const auto* script : scripts())
      hashes.push_back(hash_source(decompress_asset(*script).value()));
    return hashes;
  }
};

TEST_P(EmbeddedPageTest, TableIsSortedAndHoldsTheDocument) {
  // With greater_equal, adjacent_find stops at the first pair not in strictly ascending path
  // order, so reaching the end means the table is sorted and has no duplicates.
  EXPECT_TRUE(std::ranges::adjacent_find(table_.files, std::ranges::greater_equal{}, &EmbeddedAsset::path) ==
              table_.files.end());
  EXPECT_NE(find_asset(table_, "/index.html"), nullptr);
  for (const auto& file : table_.files)
    EXPECT_TRUE(file.path.starts_with("/")) << file.path;
}

TEST_P(EmbeddedPageTest, EveryFileDecompressesToItsSize) {
  for (const auto& file : table_.files) {
    auto body = decompress_asset(file);
    ASSERT_TRUE(body) << file.path;
    EXPECT_EQ(body->size(), file.size) << file.path;
  }
}

// The route of every configured window resolves to the document.
TEST_P(EmbeddedPageTest, RoutesOfBothWindowsServeTheDocument) {
  for (const auto& window : config::app_config().windows) {
    auto served = serve_asset(table_, window.route);
    ASSERT_TRUE(served) << window.route;
    EXPECT_EQ(served->path, "/index.html");
    EXPECT_EQ(served->content_type, "text/html");
  }
}

TEST_P(EmbeddedPageTest, EveryScriptsHashIsInThePolicy) {
  ASSERT_FALSE(scripts().empty());
  std::vector<std::string> hashes = expected_hashes();
  // The table's hashes must equal the ones computed here, in the same order.
  EXPECT_EQ(std::vector<std::string>(table_.script_hashes.begin(), table_.script_hashes.end()), hashes);

  std::string document = decompress_asset(*find_asset(table_, "/index.html")).value();
  for (const auto& hash : hashes) {
    // 8 characters for the quote and 'sha256-', 44 for 32 bytes in padded base64 and one closing
    // quote make 53.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_NE(document.find(hash), std::string::npos) << hash;
  }
}

// The policy element comes right after the <head> start tag (not inside a comment), once per document, and holds
// the configured policy with the scripts: nothing inline, no eval.
TEST_P(EmbeddedPageTest, PolicyIsTheFirstElementOfHead) {
  // The configured policy followed by script-src 'self' and each script hash.
  std::string expected_policy =
      std::string(config::app_config().security.content_security_policy) + "; script-src 'self'";
  for (const auto& hash : expected_hashes())
    expected_policy += " " + hash;

  ASSERT_FALSE(documents().empty());
  for (const auto* document : documents()) {
    SCOPED_TRACE(document->path);
    std::string html = decompress_asset(*document).value();
    ASSERT_EQ(count(html, POLICY_ELEMENT), 1u);
    std::size_t at = html.find(POLICY_ELEMENT);
    std::string before = html.substr(0, at);
    // Equal counts of comment openers and closers before the element mean no comment is open
    // there.
    EXPECT_EQ(count(before, "<!--"), count(before, "-->")) << "inside a comment";
    // The text from the last '<' before the element must be the head start tag, in any letter
    // case, with or without attributes.
    std::string start_tag = lower(before.substr(before.rfind('<')));
    EXPECT_TRUE(start_tag == "<head>" || (start_tag.starts_with("<head ") && start_tag.ends_with(">"))) << start_tag;

    std::size_t content = at + POLICY_ELEMENT.size();
    // The value ends at the first quote followed by '>', which holds because quotes inside it are
    // escaped.
    std::size_t close = html.find("\">", content);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(html.substr(content, close - content), expected_policy);
  }
}

// Runs every check on both the fixture page and the product page, each named after its page.
INSTANTIATE_TEST_SUITE_P(Pages, EmbeddedPageTest,
                         ::testing::Values(Page{"fixture", &testing::fixture_assets},
                                           Page{"product", &embedded_assets}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varlo::core
