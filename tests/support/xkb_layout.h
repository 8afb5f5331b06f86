#pragma once

#include <string>

namespace corvalt::test {

// Loads a keyboard layout ("us", "de", "fr", ...) into the server at
// $DISPLAY, as a user's setxkbmap would; false when setxkbmap or xkbcomp is
// missing or fails.
bool load_xkb_layout(const std::string& layout);

}  // namespace corvalt::test
