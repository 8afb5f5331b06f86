#include "support/x_focus_window.h"

#include <X11/Xlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace corvalt::test {

XFocusWindow::XFocusWindow(const std::string& display, int width, int height, int x, int y) {
  dpy_ = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!dpy_) throw std::runtime_error("cannot open X display for the focus window");
  Window root = DefaultRootWindow(dpy_);
  window_ = XCreateSimpleWindow(dpy_, root, x, y, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0);
  XStoreName(dpy_, window_, "other client");
  XSelectInput(dpy_, window_, StructureNotifyMask | ButtonPressMask);
  XMapWindow(dpy_, window_);
  // The focus can only go to a viewable window.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  XEvent ev;
  while (std::chrono::steady_clock::now() < deadline) {
    if (XCheckTypedWindowEvent(dpy_, window_, MapNotify, &ev)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XSetInputFocus(dpy_, window_, RevertToPointerRoot, CurrentTime);
  XSync(dpy_, False);
}

XFocusWindow::~XFocusWindow() {
  XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

int XFocusWindow::button_presses() {
  XSync(dpy_, False);
  XEvent ev;
  while (XCheckTypedWindowEvent(dpy_, window_, ButtonPress, &ev)) ++presses_;
  return presses_;
}

bool XFocusWindow::has_focus() const {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  return focus == window_;
}

}  // namespace corvalt::test
