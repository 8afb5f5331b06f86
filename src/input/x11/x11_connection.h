#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

namespace corvalt::x11 {

// One Xlib connection whose protocol errors and loss never end the process
// (Xlib's default handlers print and exit). Errors are collected per
// connection and read back with take_error(); a lost connection sets lost().
class Connection {
 public:
  // Opens `display_name` (empty: $DISPLAY). On failure returns nullptr and
  // sets *error to "cannot open X display ':5'".
  static std::unique_ptr<Connection> open(const std::string& display_name, std::string* error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* get() const { return dpy_; }
  bool lost() const { return lost_.load(); }
  // Waits for the server to handle every request sent so far and returns the
  // first protocol error code since the last call (0: none).
  int sync_and_take_error();
  // The display string actually used, e.g. ":5".
  std::string name() const;

 private:
  explicit Connection(Display* dpy) : dpy_(dpy) {}
  static int on_error(Display* dpy, XErrorEvent* ev);
  static int on_io_error(Display* dpy);
  static void on_io_exit(Display* dpy, void* self);

  Display* dpy_;
  std::atomic<bool> lost_{false};
  std::atomic<int> error_{0};
};

// Text for the display name in messages: the name given, else $DISPLAY.
std::string display_label(const std::string& display_name);

}  // namespace corvalt::x11
