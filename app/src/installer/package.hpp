#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The package an install works on: read once into memory from a file only this user could have written, verified
// there, and extracted from those same bytes, so no one can change what was checked before it is used.
namespace varlo::installer {

// The most a package may hold, as the app's download bound.
inline constexpr std::size_t MAX_PACKAGE_BYTES = std::size_t{1} << 30;

// The bytes of the regular file at `path` (not followed through a link), read through one descriptor. Refuses a file
// that this user does not own or that its group or others may write, and one larger than `max_bytes`.
std::expected<std::vector<std::uint8_t>, std::string> read_package(const std::filesystem::path& path,
                                                                   std::size_t max_bytes = MAX_PACKAGE_BYTES);

// Whether `bytes` carry a minisign signature (`signature_base64`, as the manifest gives it) by `public_key_base64`
// whose trusted comment names `version` for this platform. The error says which check failed.
std::expected<void, std::string> verify_package(std::span<const std::uint8_t> bytes, std::string_view signature_base64,
                                                std::string_view public_key_base64, std::string_view version);

}  // namespace varlo::installer
