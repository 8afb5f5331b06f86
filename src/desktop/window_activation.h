#pragma once

namespace corvalt::desktop {

// Asks the X server (or its window manager) to give the input focus to a
// top-level window, stamped with the server's current time. Qt stamps its own
// request with the time of the last X event it saw, which can be older than
// the last focus change when the request comes from another process through
// a socket; the server or a focus-stealing guard then ignores it.
void activate_x11_window(unsigned long window);

}  // namespace corvalt::desktop
