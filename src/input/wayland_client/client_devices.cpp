#include "input/wayland_client/client_devices.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <wayland-client.h>

#include <cstdlib>

namespace corvalt::wl {

wl_display* connect_display(const char* display_name) {
  wl_display* display = wl_display_connect(display_name);
  if (display) return display;
  const char* env = std::getenv("WAYLAND_DISPLAY");
  const std::string name = display_name ? display_name : env ? env : "";
  throw InputError(name.empty() ? "no Wayland display is set (WAYLAND_DISPLAY is empty)"
                                : "cannot connect to the Wayland display \"" + name + "\"");
}

void dispatch_pending(wl_display* display) {
  while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  if (poll(&p, 1, 0) > 0)
    wl_display_read_events(display);
  else
    wl_display_cancel_read(display);
  wl_display_dispatch_pending(display);
}

std::uint32_t linux_button(unsigned x11_button) {
  switch (x11_button) {
    case 1:
      return BTN_LEFT;
    case 2:
      return BTN_MIDDLE;
    case 3:
      return BTN_RIGHT;
    case 8:
      return BTN_SIDE;
    case 9:
      return BTN_EXTRA;
    default:
      return x11_button >= 10 ? BTN_FORWARD + (x11_button - 10) : BTN_LEFT;
  }
}

}  // namespace corvalt::wl
