#pragma once

#include <string>

namespace corvalt::x11 {

// Asks the X server (or its window manager) to give the input focus to a
// top-level window, stamped with the server's current time. Qt stamps its own
// request with the time of the last X event it saw, which can be older than
// the last focus change when the request comes from another process through
// a socket; the server or a focus-stealing guard then ignores it.
// `display_name` empty: $DISPLAY.
void activate_window(const std::string& display_name, unsigned long window);

}  // namespace corvalt::x11
