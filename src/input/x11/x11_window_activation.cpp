#include "input/x11/x11_window_activation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace corvalt::x11 {
namespace {

// The server's current time: a zero-length append to a property of the
// window and the time of the PropertyNotify it causes.
Time server_time(Display* dpy, Window window) {
  XSelectInput(dpy, window, PropertyChangeMask);
  const Atom atom = XInternAtom(dpy, "_CORVALT_TIMESTAMP", False);
  XChangeProperty(dpy, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(dpy);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  XEvent event;
  while (std::chrono::steady_clock::now() < end) {
    if (XCheckTypedWindowEvent(dpy, window, PropertyNotify, &event) && event.xproperty.atom == atom)
      return event.xproperty.time;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return CurrentTime;
}

bool wm_supports(Display* dpy, Atom hint) {
  const Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), supported, 0, 4096, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == hint;
    XFree(data);
  }
  return found;
}

}  // namespace

void activate_window(const std::string& display_name, unsigned long window) {
  // A connection of our own: Qt's is not to be used from outside its code.
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) return;
  const Time now = server_time(dpy, window);
  const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  if (wm_supports(dpy, active)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = static_cast<long>(now);
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XSetInputFocus(dpy, window, RevertToParent, now);
  }
  XCloseDisplay(dpy);  // flushes
}

}  // namespace corvalt::x11
