#pragma once

#include <optional>
#include <string>

namespace corvalt::desktop {

// Checks made before the widget toolkit starts: Qt aborts the whole process
// when it cannot load its platform plugin or open the display, so each case
// is caught here and reported in one line instead.

// Makes Qt use its X11 platform plugin whatever QT_QPA_PLATFORM says: where
// the window lives on the X display, it has to be the same X server as the
// input's.
// Returns the value that was replaced, if it named another platform.
std::optional<std::string> force_x11_platform();

// Why the "xcb" platform plugin (or the one named, in its library) cannot be
// loaded, or nothing when it can.
std::optional<std::string> platform_plugin_problem(const std::string& platform = "xcb",
                                                   const std::string& library = "libqxcb.so");

// The one-line messages printed for the cases above.
std::string missing_dependency_message(const std::string& what);
std::string platform_override_note(const std::string& replaced);

}  // namespace corvalt::desktop
