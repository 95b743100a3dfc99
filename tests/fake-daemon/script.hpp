#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fake_daemon.hpp"

namespace varlo_test {

using Script = std::map<std::string, std::vector<Reply>>;

// Reads a reply script: a JSON object from method name to one reply or an array of replies. A reply is one of
// {"result": value}, {"error": {"code": n, "message": text, "data": value}}, {"none": true}, {"close": true},
// {"drop": true}, {"raw": text}, {"oversize": bytes}, {"subscription": id, "items": [value, ...]}, each with an
// optional "delay_ms": n.
std::expected<Script, std::string> read_script(std::string_view text);

// What the fake daemon program answers unless told otherwise: the settings, an empty site list, an event
// subscription and the shutdown.
Script default_script();

}  // namespace varlo_test
