#pragma once

#include <memory>
#include <optional>
#include <string>

#include "input/input_service.h"
#include "input/portal/remote_desktop.h"

namespace corvalt {

// True in a GNOME Wayland session: XDG_CURRENT_DESKTOP names GNOME (it is a
// colon-separated list, "ubuntu:GNOME" for one) and WAYLAND_DISPLAY is set.
bool gnome_wayland_session();

// Why the Wayland display cannot be reached, or nothing when it can: checked
// before the toolkit starts on that display, which it would abort.
std::optional<std::string> gnome_display_problem();

struct GnomeInputOptions {
  // Used when an xdg-desktop-portal on the session bus offers RemoteDesktop.
  portal::PortalOptions portal;
  // Whether the portal may be used at all; mutter's own interface otherwise.
  bool allow_portal = true;
};

// Opens the input service of a GNOME Wayland session: the keyboard and
// pointer of a remote-desktop session, through the RemoteDesktop portal
// where one serves it (the user approves), else through mutter's own
// interface on the session bus. It reads the keyboard layout and the
// monitors from the Wayland display ($WAYLAND_DISPLAY), and waits a moment
// (0.3 s) for mutter to put the session's devices to use. On failure
// returns nullptr and sets *error to the reason in words.
//
// Pointer motion is relative only (absolute motion needs a screen-cast
// stream): `reads_position()` is false, and a move to a point first sends
// the pointer against the bottom-right corner of the monitors, a known
// place, then moves it from there; within a run later moves go from the last
// point. A character that no key of the layout in use gives is refused with
// an InputError that names it: mutter would drop it. Nobody can listen to
// other applications' input here; the listeners throw InputError.
std::shared_ptr<InputService> open_gnome_input_service(const GnomeInputOptions& options,
                                                       std::string* error);

}  // namespace corvalt
