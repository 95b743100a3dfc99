#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/shell/opener.hpp"
#include "varlo_rpc/error.hpp"

namespace varlo::core::commands {

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// The `file://` URL of `path`: the path made absolute, as text (lossy UTF-8), with every byte but the unreserved
// characters and '/' percent-encoded, so no part of the name can read as a query, a fragment or another host.
std::string file_url(const std::filesystem::path& path);

// Opens a folder in the file manager or a file with the application registered for its type, by handing its
// `file://` URL to the shell's opener; never through a shell. A path that the system cannot reach fails with
// `internal` and the system's text ("No such file or directory (os error 2)"), as does the opener's own failure (its
// text). Called on the thread that delivers invocations; waits for the opener.
std::expected<void, varlo_rpc::TunnelError> open_path(shell::Opener& opener, const std::filesystem::path& path);

}  // namespace varlo::core::commands
