#pragma once

#include <memory>
#include <string>

#include "input/held_input.h"

namespace corvalt {

// Releases through KWin's fake input on a connection of its own to the
// display `display` names (empty: $WAYLAND_DISPLAY). KWin keeps what a
// killed client's fake input or portal session pressed, but a release from
// any device lets it go. KWin offers fake input only to a program a desktop
// file grants it by its executable's path: the installed guard has its own
// entry. Throws std::runtime_error when the display cannot be reached or
// KWin offers this program no fake input.
std::unique_ptr<HeldInputRelease> open_kde_release(const std::string& display);

}  // namespace corvalt
