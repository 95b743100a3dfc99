/*
 * Parses a release manifest's JSON body, checks its members' types and formats, and decides
 * against the running version whether it offers something newer. `read_manifest` reads the
 * top-level "version", "notes" and "pub_date" first, so a bad version or date fails even when no
 * update would follow. It then compares precedence with `current_version`. Only for a newer
 * version does it choose where "url" and "signature" are read: the first entry of `PLATFORM_KEYS`
 * found under "platforms", or the manifest itself when "platforms" is absent or null. Every
 * failure comes back as text naming the member at fault.
 */
#include "core/updater/manifest.hpp"

#include "core/updater/semver.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/json/timestamp.hpp"

namespace varlo::core::updater {

namespace json = varlo_rpc::json;

namespace {

using Value = json::Value;

// The checks run in this order, and any value that none of them accept is called "map". The words
// "sequence" and "map" are what error texts show for arrays and objects.
std::string type_name(const Value& value) {
  if (value.is_null()) return "null";
  if (value.as_bool()) return "boolean";
  if (value.as_number()) return "number";
  if (value.as_string()) return "string";
  if (value.as_array()) return "sequence";
  return "map";
}

// A text member: absent (or null) gives none; another type is an error naming the member.
std::expected<std::optional<std::string>, std::string> text_member(const Value& object, std::string_view name) {
  const Value* member = object.find(name);
  // A present null counts as absent, so `"notes": null` gives none rather than a type error.
  if (!member || member->is_null()) return std::nullopt;
  if (const auto* text = member->as_string()) return *text;
  return std::unexpected("invalid type: " + type_name(*member) + ", expected a string for `" + std::string(name) + "`");
}

}  // namespace

std::expected<std::optional<Update>, std::string> read_manifest(std::string_view body,
                                                                std::string_view current_version) {
  auto parsed = json::from_json<Value>(body);
  // A body that is not JSON fails with the reader's own error text.
  if (!parsed) return std::unexpected(parsed.error().to_string());
  const Value& manifest = *parsed;
  if (!manifest.as_object())
    return std::unexpected("invalid type: " + type_name(manifest) + ", expected a manifest object");

  auto version_text = text_member(manifest, "version");
  if (!version_text) return std::unexpected(version_text.error());
  // Unlike "notes" and "pub_date", "version" must be present.
  if (!*version_text) return std::unexpected("missing field `version`");
  auto version = parse_semver(**version_text);
  if (!version) return std::unexpected(version.error());
  auto notes = text_member(manifest, "notes");
  if (!notes) return std::unexpected(notes.error());
  auto pub_date = text_member(manifest, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // The date is only checked here; the text is kept exactly as written, not the parsed time.
  if (*pub_date) {
    if (auto date = json::parse_rfc3339(**pub_date); !date)
      return std::unexpected("invalid `pub_date`: " + date.error());
  }

  auto current = parse_semver(current_version);
  if (!current) return std::unexpected(current.error());
  // An equal or older offer gives none before "url" and "signature" are looked at. So "1.3.0-beta"
  // against a running "1.3.0" is no update, even when those fields are missing.
  if (precedence(*version, *current) <= 0) return std::nullopt;

  const Value* entry = &manifest;
  if (const Value* platforms = manifest.find("platforms"); platforms && !platforms->is_null()) {
    if (!platforms->as_object())
      return std::unexpected("invalid type: " + type_name(*platforms) + ", expected a map for `platforms`");
    // With "platforms" present, its keys alone are searched; the top-level "url" is no longer a
    // fallback.
    entry = nullptr;
    // The first key found wins, so "linux-x86_64-tar" is chosen over "linux-x86_64" when both are
    // there. A key holding null is still found, and it then fails the map check below.
    for (auto key : PLATFORM_KEYS) {
      if (const Value* found = platforms->find(key)) {
        entry = found;
        break;
      }
    }
    if (!entry) {
      // For example: "the platform entries `linux-x86_64-tar`, `linux-x86_64` were not found on
      // the response `platforms` object".
      std::string tried;
      for (auto key : PLATFORM_KEYS)
        tried += (tried.empty() ? "`" : ", `") + std::string(key) + "`";
      return std::unexpected("the platform entries " + tried + " were not found on the response `platforms` object");
    }
    if (!entry->as_object())
      return std::unexpected("invalid type: " + type_name(*entry) + ", expected a map for a platform entry");
  }
  auto url = text_member(*entry, "url");
  if (!url) return std::unexpected(url.error());
  if (!*url) return std::unexpected("the `url` field was not set on the updater response");
  auto signature = text_member(*entry, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*signature) return std::unexpected("the `signature` field was not set on the updater response");

  // The version is returned as the manifest spelled it, build metadata included, not rebuilt from
  // the parsed fields.
  return Update{.version = std::move(**version_text),
                .notes = std::move(*notes),
                .pub_date = std::move(*pub_date),
                .url = std::move(**url),
                .signature = std::move(**signature)};
}

}  // namespace varlo::core::updater
