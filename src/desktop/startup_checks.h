#pragma once

#include <optional>
#include <string>

namespace corvalt::desktop {

// Checks made before the widget toolkit starts: Qt aborts the whole process
// when it cannot load its platform plugin or open the display, so each case
// is caught here and reported in one line instead.

// Makes Qt use its X11 platform plugin whatever QT_QPA_PLATFORM says: the
// input service speaks X11, so the window has to live on the same X server.
// Returns the value that was replaced, if it named another platform.
std::optional<std::string> force_x11_platform();

// Why the "xcb" platform plugin (or the one named, in its library) cannot be
// loaded, or nothing when it can.
std::optional<std::string> platform_plugin_problem(const std::string& platform = "xcb",
                                                   const std::string& library = "libqxcb.so");

// Opens the X display named by DISPLAY and keeps the connection until it is
// destroyed: an X server that resets when its last client leaves (a bare
// Xvfb or xinit) must not reset between this check and Qt's own connection.
class DisplayCheck {
 public:
  DisplayCheck();
  ~DisplayCheck();
  DisplayCheck(const DisplayCheck&) = delete;
  DisplayCheck& operator=(const DisplayCheck&) = delete;
  // Why the display cannot be used: no DISPLAY set, or one that does not
  // open. Nothing when it opened.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  void* display_ = nullptr;
  std::optional<std::string> problem_;
};

// True in a Wayland session (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set).
bool wayland_session();

// The one-line messages printed for the cases above.
std::string missing_dependency_message(const std::string& what);
std::string no_x11_message(const std::string& why);
std::string wayland_note();
std::string platform_override_note(const std::string& replaced);

}  // namespace corvalt::desktop
