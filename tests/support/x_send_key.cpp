#include "support/x_send_key.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace corvalt::test {

void send_core_key(unsigned long window, unsigned long keysym) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw std::runtime_error("no display");
  XKeyEvent ev{};
  ev.display = d;
  ev.window = window;
  ev.root = DefaultRootWindow(d);
  ev.subwindow = None;
  ev.time = CurrentTime;
  ev.same_screen = True;
  ev.keycode = XKeysymToKeycode(d, keysym);
  for (int type : {KeyPress, KeyRelease}) {
    ev.type = type;
    XSendEvent(d, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&ev));
  }
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace corvalt::test
