#include "input/x11/x11_input_service.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace corvalt {

void prepare_x11_threads() {
  XInitThreads();
}

X11DisplayCheck::X11DisplayCheck() {
  const char* env = std::getenv("DISPLAY");
  const std::string name = env ? env : "";
  if (name.empty()) {
    problem_ = "no X display is set (DISPLAY is empty)";
    return;
  }
  // A bare connection is check enough, and it costs a fraction of a full
  // Xlib one (no extension queries). The screen it names must exist too, as
  // Xlib and the toolkit require.
  int screen = 0;
  auto* connection = xcb_connect(name.c_str(), &screen);
  display_.reset(connection);
  if (xcb_connection_has_error(connection) ||
      screen >= xcb_setup_roots_length(xcb_get_setup(connection)))
    problem_ = "cannot open the X display \"" + name + "\"";
}

void X11DisplayCheck::Close::operator()(void* connection) const {
  // Closed also when it failed: xcb hands back an object in the error state.
  xcb_disconnect(static_cast<xcb_connection_t*>(connection));
}

}  // namespace corvalt
