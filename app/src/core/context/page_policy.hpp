#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

// The page's content security policy. Qt WebEngine 6.4 cannot add headers to the replies of a custom scheme, so
// the build writes the policy into the document itself, as the first element of <head>: a policy element only
// governs what the parser meets after it.
namespace varlo::core {

// The configured policy completed with the page's scripts: "; script-src 'self'" and every script's hash source
// ("'sha256-…'"). No inline script and no eval are allowed.
std::string complete_policy(std::string_view configured, std::span<const std::string> script_hashes);

// The document with <meta http-equiv="Content-Security-Policy" content="policy"> placed right after its <head>
// start tag (comments before it are skipped; the name is matched without regard to case). Fails with a sentence
// when the document has no <head> start tag.
std::expected<std::string, std::string> insert_policy_element(std::string_view html, std::string_view policy);

}  // namespace varlo::core
