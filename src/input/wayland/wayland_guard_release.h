#pragma once

#include <memory>
#include <string>

#include "input/held_input.h"

namespace corvalt {

// Releases through a virtual pointer and keyboard of its own on the wlroots
// compositor `display` names (empty: $WAYLAND_DISPLAY). The compositor
// keeps a seat's buttons down when the device that pressed them goes away,
// but counts them per seat: a release from any device of the seat lets them
// go. Throws std::runtime_error when the compositor cannot be reached or
// offers no virtual devices.
std::unique_ptr<HeldInputRelease> open_wayland_release(const std::string& display);

}  // namespace corvalt
