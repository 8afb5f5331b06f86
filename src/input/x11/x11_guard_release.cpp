#include "input/x11/x11_guard_release.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace corvalt {

namespace {

class X11Release : public HeldInputRelease {
 public:
  explicit X11Release(const std::string& display)
      : dpy_(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {
    if (!dpy_) throw std::runtime_error("cannot open X display '" + display + "'");
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(dpy_);
      throw std::runtime_error("the X server has no XTEST extension");
    }
    // The release must not wait for another client's grab to end.
    XTestGrabControl(dpy_, True);
  }
  ~X11Release() override { XCloseDisplay(dpy_); }

  // The server drops the release of a key or button its XTEST device does
  // not hold, so a note written just before the window died unsent does no
  // harm here.
  void release(const HeldInput& held) override {
    for (std::uint32_t code : held.buttons) XTestFakeButtonEvent(dpy_, code, False, CurrentTime);
    for (std::uint32_t code : held.keys) XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
};

}  // namespace

std::unique_ptr<HeldInputRelease> open_x11_release(const std::string& display) {
  return std::make_unique<X11Release>(display);
}

}  // namespace corvalt
