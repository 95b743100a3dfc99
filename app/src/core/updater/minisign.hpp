#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace varlo::core::updater {

// Checks a minisign signature over `data` with the one public key given, and answers its trusted comment when it
// holds, the reason when it does not. `signature_base64` is the standard base64 of a whole signature file (untrusted
// comment, signature line, trusted comment, global signature); `public_key_base64` the standard base64 of a public-key
// file (untrusted comment, key line). Both signature forms are taken: "Ed" over the data itself and "ED" over its
// BLAKE2b-512 hash. The signature's key id must be the key's, and the global signature over the signature and its
// trusted comment must hold too. Errors:
// - "the signature is not valid base64" / "the public key is not valid base64";
// - "Invalid encoding in minisign data" for a file of the wrong shape or an algorithm other than these two;
// - "The signature verification failed: the signature was made with another key" for another key id;
// - "The signature verification failed" when either signature does not match.
// Pure; any thread.
std::expected<std::string, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                        std::string_view signature_base64,
                                                        std::string_view public_key_base64);

// Whether the text is the standard base64 of a minisign public-key file; the error says what is wrong.
std::expected<void, std::string> check_public_key(std::string_view public_key_base64);

// Standard base64 (with padding) into bytes; none when the text is not such base64.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace varlo::core::updater
