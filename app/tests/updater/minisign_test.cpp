/*
 * Checks minisign signature verification against fixture signatures made by the minisign tool, and
 * checks the public-key check. One table-driven test runs verify_minisign over valid prehashed and
 * legacy signatures and over tampered payloads, keys, trusted comments, algorithm tags and
 * encodings. Each case compares either the returned trusted comment or the exact error text.
 * Helpers view a string as bytes and rewrite the algorithm tag of a signature file.
 */
#include "core/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "support/update_fixtures.hpp"

namespace varlo::core::updater {
namespace {

using testing::base64_of;
using testing::public_key_of;
using testing::read_file;
using testing::update_fixtures;

// Views the string's own bytes without copying, so the span lives only as long as text; the loop
// passes Case members that outlive each call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The signature file with its signature line's algorithm replaced.
std::string with_algorithm(const std::string& file, std::string_view algorithm) {
  // The signature line is the second line of a minisign file, so it starts just after the first
  // newline and ends at the next one.
  auto first = file.find('\n') + 1;
  auto line_end = file.find('\n', first);
  auto raw = decode_base64(std::string_view(file).substr(first, line_end - first));
  EXPECT_TRUE(raw);
  // The decoded line begins with a two-byte algorithm tag; only those bytes are replaced, so the
  // key id and signature bytes stay as they were.
  raw->replace(0, 2, algorithm);
  // Splices the re-encoded line between the untouched first line and the remainder, which starts
  // at the newline, so the trusted comment lines keep their bytes.
  return file.substr(0, first) + base64_of(*raw) + file.substr(line_end);
}

TEST(Minisign, VerifiesSignaturesTheToolMade) {
  const std::string payload = read_file(update_fixtures() / "payload.txt");
  // verify_minisign takes the whole signature file base64-encoded, as the manifest carries it; the
  // raw text is read again below so it can be edited.
  const std::string prehashed = base64_of(read_file(update_fixtures() / "payload.txt.minisig"));
  const std::string legacy = base64_of(read_file(update_fixtures() / "payload.txt.legacy.minisig"));
  const std::string other = base64_of(read_file(update_fixtures() / "payload.txt.other.minisig"));
  std::string changed = payload;
  changed.back() ^= 1;
  const std::string signature_file = read_file(update_fixtures() / "payload.txt.minisig");
  std::string other_comment = signature_file;
  // Changes five characters of the trusted comment only; the payload signature still matches, so
  // the failure must come from the check over the trusted comment.
  other_comment.replace(other_comment.find("varlo test payload"), 5, "VARLO");

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string key;
    std::optional<std::string> error;
  };
  // Error texts are compared whole, so any change of wording in verify_minisign must be made here
  // too; an empty error means the call must succeed.
  const Case cases[] = {
      {"prehashed", payload, prehashed, public_key_of("test"), {}},
      {"legacy", payload, legacy, public_key_of("test"), {}},
      {"one byte changed", changed, prehashed, public_key_of("test"), "The signature verification failed"},
      {"one byte changed, legacy", changed, legacy, public_key_of("test"), "The signature verification failed"},
      {"another key", payload, other, public_key_of("test"),
       "The signature verification failed: the signature was made with another key"},
      {"the other key's public half", payload, prehashed, public_key_of("other"),
       "The signature verification failed: the signature was made with another key"},
      {"trusted comment changed", payload, base64_of(other_comment), public_key_of("test"),
       "The signature verification failed"},
      {"legacy bytes under the prehashed tag", payload,
       base64_of(with_algorithm(read_file(update_fixtures() / "payload.txt.legacy.minisig"), "ED")),
       public_key_of("test"), "The signature verification failed"},
      {"unknown algorithm", payload, base64_of(with_algorithm(signature_file, "Xy")), public_key_of("test"),
       "Invalid encoding in minisign data"},
      {"broken base64", payload, prehashed.substr(1), public_key_of("test"), "the signature is not valid base64"},
      {"not base64 at all", payload, "%%%%", public_key_of("test"), "the signature is not valid base64"},
      {"base64 of something else", payload, base64_of("hello"), public_key_of("test"),
       "Invalid encoding in minisign data"},
      {"key not base64", payload, prehashed, "key!", "the public key is not valid base64"},
  };
  for (const Case& c : cases) {
    auto verified = verify_minisign(bytes_of(c.data), c.signature, c.key);
    if (c.error) {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error(), *c.error) << c.name;
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is read only
      // when verified holds an error.
      ASSERT_TRUE(verified) << c.name << ": " << verified.error();
      EXPECT_EQ(*verified, "varlo test payload") << c.name;
    }
  }
}

// Accepts the fixture key and the key built into the app config, and rejects base64 text that has
// a comment line but no key.
TEST(Minisign, TheBuiltInKeyIsAPublicKey) {
  EXPECT_TRUE(check_public_key(public_key_of("test")));
  EXPECT_TRUE(check_public_key(config::app_config().plugins.updater.pubkey));
  EXPECT_FALSE(check_public_key(base64_of("untrusted comment: x\nnot a key\n")));
}

}  // namespace
}  // namespace varlo::core::updater
