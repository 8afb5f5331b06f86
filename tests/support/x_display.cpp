#include "support/x_display.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>

namespace corvalt::test {

namespace {
std::atomic<long> open_count{0};

template <typename Fn>
Fn real(const char* name) {
  // The next definition after this executable's own: libX11's.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

void DisplayCloser::operator()(Display* dpy) const {
  if (dpy) XCloseDisplay(dpy);
}

DisplayPtr open_display() {
  return DisplayPtr(XOpenDisplay(nullptr));
}

std::size_t open_display_count() {
  const long n = open_count.load();
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace corvalt::test

// Defined in the test executable, these take the place of libX11's for
// every caller in the process (the program's libraries included) and count.
extern "C" Display* XOpenDisplay(const char* name) {
  using Open = Display* (*)(const char*);
  static const Open open = corvalt::test::real<Open>("XOpenDisplay");
  Display* dpy = open(name);
  if (dpy) ++corvalt::test::open_count;
  return dpy;
}

extern "C" int XCloseDisplay(Display* dpy) {
  using Close = int (*)(Display*);
  static const Close close = corvalt::test::real<Close>("XCloseDisplay");
  if (dpy) --corvalt::test::open_count;
  return close(dpy);
}
