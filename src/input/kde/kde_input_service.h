#pragma once

#include <memory>
#include <optional>
#include <string>

#include "input/input_service.h"
#include "input/portal/remote_desktop.h"

namespace corvalt {

// True in a Plasma Wayland session: XDG_CURRENT_DESKTOP names KDE (a
// colon-separated list) and WAYLAND_DISPLAY is set.
bool kde_wayland_session();

// Why the Wayland display cannot be reached, or nothing when it can: checked
// before the toolkit starts on that display, which it would abort.
std::optional<std::string> kde_display_problem();

// The way into KWin that a KDE input service took.
enum class KdeRoute {
  FakeInput,  // KWin's fake input, granted by the program's desktop file
  Portal,     // the RemoteDesktop portal (xdg-desktop-portal-kde)
};

struct KdeInputOptions {
  // Used when KWin does not grant fake input to this program.
  portal::PortalOptions portal;
};

// Opens the input service of a Plasma Wayland session: KWin's fake input
// where KWin grants it to this program's executable (a desktop file with
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input names it), else the
// keyboard and pointer of a RemoteDesktop portal session. It reads the
// keyboard layout and the monitors from the Wayland display
// ($WAYLAND_DISPLAY). On failure returns nullptr and sets *error to the
// reason in words; *route, when given, says which way it went.
//
// Keys go as key codes: a character is typed with the key and level (Shift,
// AltGr) of the layout in use that give it, and one the layout lacks is
// refused with an InputError that names it. A move to a point is absolute
// through fake input; through the portal (absolute motion there needs a
// screen-cast stream) it first sends the pointer against the bottom-right
// corner of the monitors, then moves from there, and later moves of a run go
// from the last point. Nobody can listen to other applications' input here;
// the listeners throw InputError.
std::shared_ptr<InputService> open_kde_input_service(const KdeInputOptions& options,
                                                     std::string* error, KdeRoute* route = nullptr);

}  // namespace corvalt
