#pragma once

#include <string_view>

namespace varlo::core::bridge {

// Whether a link that the person opens in a new window (a link that asks for one, or any link clicked with Ctrl or
// Shift) goes to the desktop's default handler: web, mail and telephone addresses do; anything else, the app's own
// pages included, opens nowhere, since the app never opens windows of its own for the page.
bool opens_externally(std::string_view url);

}  // namespace varlo::core::bridge
