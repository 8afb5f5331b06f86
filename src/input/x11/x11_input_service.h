#pragma once

#include <memory>
#include <optional>
#include <string>

#include "input/input_service.h"

namespace corvalt {

// Opens the X11 input service on `display_name` (nullptr: $DISPLAY). On
// failure returns nullptr and sets *error to the reason in words (no display,
// no XTEST extension). Global listening (RECORD) is checked when a listener
// starts, so a server without RECORD still synthesises. With
// `keyboard_early` the keyboard listener's connection is set up now as well,
// for a caller that opens the service beside the window's start-up; the
// first listen_keyboard() takes it.
std::shared_ptr<InputService> open_x11_input_service(const char* display_name, std::string* error,
                                                     bool keyboard_early = false);

// Makes Xlib safe for the listener threads, which use connections of their
// own. Call it first thing in main, before anything opens a display.
void prepare_x11_threads();

// Opens the X display named by DISPLAY before the widget toolkit starts (Qt
// aborts the process when it cannot open it) and keeps the connection until
// destroyed: an X server that resets when its last client leaves (a bare
// Xvfb or xinit) must not reset between this check and Qt's own connection.
class X11DisplayCheck {
 public:
  X11DisplayCheck();
  // Why the display cannot be used: no DISPLAY set, or one that does not
  // open. Nothing when it opened.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  struct Close {
    void operator()(void* display) const;
  };
  std::unique_ptr<void, Close> display_;  // the xcb connection, kept out of this header
  std::optional<std::string> problem_;
};

}  // namespace corvalt
