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

// True in a Wayland session (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set).
bool wayland_session();

// The one-line messages printed for the cases above; no_x11_message says why
// the X display cannot be used (X11DisplayCheck finds that).
std::string missing_dependency_message(const std::string& what);
std::string no_x11_message(const std::string& why);
std::string wayland_note();
std::string platform_override_note(const std::string& replaced);

}  // namespace corvalt::desktop
