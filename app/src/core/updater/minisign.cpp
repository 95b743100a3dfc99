/*
 * Checks minisign signatures with libsodium. Each input is standard base64 of a whole key or
 * signature file; after decoding, the file is split into lines and its binary line is cut into
 * algorithm tag, key id and key or signature, where any length or prefix that does not fit exactly
 * is an encoding error. `verify_minisign` then requires matching key ids and checks the Ed25519
 * signature over the data, or over its BLAKE2b hash for the prehashed form. It finally checks the
 * global signature over the signature bytes and the trusted comment before returning that comment.
 * Library start-up happens once, on first use, through `sodium_ready`.
 */
#include "core/updater/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

namespace varlo::core::updater {

namespace {

constexpr std::string_view INVALID_ENCODING = "Invalid encoding in minisign data";
constexpr std::string_view VERIFICATION_FAILED = "The signature verification failed";
// In the decoded binary lines the key id sits between the 2-byte algorithm tag and the key or
// signature bytes.
constexpr std::size_t KEY_ID_BYTES = 8;

struct PublicKey {
  std::array<unsigned char, KEY_ID_BYTES> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  // True for the "ED" tag, whose signature covers the BLAKE2b hash of the data rather than the
  // data itself.
  bool prehashed = false;
  std::array<unsigned char, KEY_ID_BYTES> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

bool sodium_ready() {
  // A function-local static runs `sodium_init` once, even when the first calls come from several
  // threads at once. A failed start-up is remembered, so every later call fails too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits on '\n' and drops one trailing '\r', so CRLF files read the same. A final newline adds no
// empty last line ("a\nb\n" gives two lines), but an empty line in the middle is kept. Callers
// ignore any lines past the ones they need.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<std::string, std::string> decode_line(std::string_view line) {
  auto bytes = decode_base64(line);
  // Inside a file, every base64 failure becomes the one encoding error, unlike the outer decoding
  // in `verify_minisign`.
  if (!bytes) return std::unexpected(std::string(INVALID_ENCODING));
  return bytes;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view file) {
  auto lines = lines_of(file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment: "))
    return std::unexpected(std::string(INVALID_ENCODING));
  auto raw = decode_line(lines[1]);
  if (!raw) return std::unexpected(raw.error());
  PublicKey key;
  // The key line must decode to exactly 2 + 8 + 32 = 42 bytes and begin with "Ed"; no prehashed
  // form exists for keys.
  if (raw->size() != 2 + KEY_ID_BYTES + key.key.size() || raw->substr(0, 2) != "Ed")
    return std::unexpected(std::string(INVALID_ENCODING));
  std::memcpy(key.key_id.data(), raw->data() + 2, KEY_ID_BYTES);
  std::memcpy(key.key.data(), raw->data() + 2 + KEY_ID_BYTES, key.key.size());
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view file) {
  auto lines = lines_of(file);
  constexpr std::string_view TRUSTED = "trusted comment: ";
  // Four lines are needed, with the trusted comment on the third.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with(TRUSTED))
    return std::unexpected(std::string(INVALID_ENCODING));
  auto raw = decode_line(lines[1]);
  if (!raw) return std::unexpected(raw.error());
  Signature signature;
  // 2 + 8 + 64 = 74 bytes; any other length is rejected before the tag is looked at.
  if (raw->size() != 2 + KEY_ID_BYTES + signature.signature.size())
    return std::unexpected(std::string(INVALID_ENCODING));
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(std::string(INVALID_ENCODING));
  signature.prehashed = algorithm == "ED";
  std::memcpy(signature.key_id.data(), raw->data() + 2, KEY_ID_BYTES);
  std::memcpy(signature.signature.data(), raw->data() + 2 + KEY_ID_BYTES, signature.signature.size());
  // The comment is taken after its prefix, with any '\r' already removed by `lines_of`, so it
  // matches the text that was signed.
  signature.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
  auto global = decode_line(lines[3]);
  if (!global) return std::unexpected(global.error());
  // The global signature is the bare 64 bytes, with no tag or key id.
  if (global->size() != signature.global_signature.size()) return std::unexpected(std::string(INVALID_ENCODING));
  std::memcpy(signature.global_signature.data(), global->data(), global->size());
  return signature;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::unexpected("the cryptography library could not be initialised");
  // Padding is required, so the length is a whole number of groups.
  if (text.size() % 4 != 0) return std::unexpected("not valid base64");
  // The buffer holds three bytes per four characters, which is the most this text can decode to.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With no characters ignored, whitespace or a stray byte stops decoding. The end-pointer check
  // then rejects text that was only partly consumed.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected("not valid base64");
  // Padding shrinks the real length: "QQ==" fills 1 byte of its 3-byte buffer.
  out.resize(length);
  return out;
}

std::expected<void, std::string> check_public_key(std::string_view public_key_base64) {
  auto key_file = decode_base64(public_key_base64);
  // Every base64 failure of the outer text gives this one message.
  if (!key_file) return std::unexpected("the public key is not valid base64");
  if (auto key = read_public_key(*key_file); !key) return std::unexpected(key.error());
  return {};
}

std::expected<std::string, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                        std::string_view signature_base64,
                                                        std::string_view public_key_base64) {
  if (!sodium_ready()) return std::unexpected("the cryptography library could not be initialised");
  auto signature_file = decode_base64(signature_base64);
  if (!signature_file) return std::unexpected("the signature is not valid base64");
  auto key_file = decode_base64(public_key_base64);
  if (!key_file) return std::unexpected("the public key is not valid base64");
  auto key = read_public_key(*key_file);
  if (!key) return std::unexpected(key.error());
  auto signature = read_signature(*signature_file);
  if (!signature) return std::unexpected(signature.error());
  // Ids are compared before any cryptography, so a key mismatch gets its own message instead of a
  // plain verification failure.
  if (signature->key_id != key->key_id)
    return std::unexpected(std::string(VERIFICATION_FAILED) + ": the signature was made with another key");

  int checked = 0;
  if (signature->prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // Unkeyed BLAKE2b with the largest libsodium output, 64 bytes, which the Ed25519 signature
    // then covers.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature->signature.data(), hash.data(), hash.size(), key->key.data());
  } else {
    checked = crypto_sign_verify_detached(signature->signature.data(), data.data(), data.size(), key->key.data());
  }
  if (checked != 0) return std::unexpected(std::string(VERIFICATION_FAILED));

  // The trusted comment is signed together with the signature, so it cannot be swapped for another.
  std::vector<unsigned char> global(signature->signature.begin(), signature->signature.end());
  // The signed bytes are the 64 signature bytes followed directly by the comment text, with no
  // separator.
  global.insert(global.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), global.data(), global.size(), key->key.data()) !=
      0)
    return std::unexpected(std::string(VERIFICATION_FAILED));
  // The caller still has to check what the comment says, for instance with
  // `check_trusted_comment`.
  return std::move(signature->trusted_comment);
}

}  // namespace varlo::core::updater
