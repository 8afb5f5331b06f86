#pragma once

// Xlib connections in tests: an owning handle that closes on every path
// (a failed ASSERT returns early), and a tally of every connection the test
// process opens and closes, whoever opens it. LeakSanitizer cannot see a
// display left open once Xlib's extension libraries have noted it in their
// own global lists, so the x11 test processes check the tally at exit.

#include <cstddef>
#include <memory>

typedef struct _XDisplay Display;

namespace corvalt::test {

struct DisplayCloser {
  void operator()(Display* dpy) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// XOpenDisplay(nullptr): the test process's $DISPLAY; null when it fails.
DisplayPtr open_display();

// Xlib connections this process has opened and not closed yet.
std::size_t open_display_count();

}  // namespace corvalt::test
