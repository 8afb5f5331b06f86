#include "input/x11/x11_input_service.h"

#include <X11/Xlib.h>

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
  display_.reset(XOpenDisplay(name.c_str()));
  if (!display_) problem_ = "cannot open the X display \"" + name + "\"";
}

void X11DisplayCheck::Close::operator()(void* display) const {
  XCloseDisplay(static_cast<Display*>(display));
}

}  // namespace corvalt
