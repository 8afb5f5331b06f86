#pragma once

#include <memory>
#include <string>

#include "input/held_input.h"

namespace corvalt {

// Releases through XTEST, on a connection of its own to `display` (empty:
// $DISPLAY): the keys and buttons XTEST pressed are the server's XTEST
// devices' own, and releasing them through another XTEST client lets them
// go. Throws std::runtime_error when the display or XTEST is missing.
std::unique_ptr<HeldInputRelease> open_x11_release(const std::string& display);

}  // namespace corvalt
