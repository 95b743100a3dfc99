#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/updater/release_signature.hpp"

namespace varlo::core::updater {

// One newer version as the release server offers it: what the page is told (version, notes) and what downloading
// and installing it take (the package's address and signature). A copy downloads and installs the same package.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as the manifest gave it
  std::string url;
  std::string signature;  // base64 of the package's minisign signature file
  bool operator==(const Update&) const = default;
};

// Reads the manifest body against the running version. Answers the update when the manifest offers a version
// greater than `current_version` in semantic-version precedence, none when it does not, or the reason it is not a
// usable manifest: the JSON reader's text, a "version" that is not a semantic version, a "pub_date" that is not RFC
// 3339, "the `url` field was not set on the updater response", "the `signature` field was not set on the updater
// response", or, with "platforms", the keys tried. Pure.
std::expected<std::optional<Update>, std::string> read_manifest(std::string_view body,
                                                                std::string_view current_version);

}  // namespace varlo::core::updater
