#pragma once

#include <cstdint>
#include <string_view>

#include "input/key.h"

namespace corvalt::portal {

// True when XDG_CURRENT_DESKTOP (a colon-separated list, "ubuntu:GNOME" for
// one) names `desktop` and WAYLAND_DISPLAY is set.
bool wayland_session_of(std::string_view desktop);

// The keysym a remote-desktop session types for `key`: a special key's, or
// the one a layout names the character by (EuroSign, not U20AC). Throws
// InputError for an unknown special key or a key without either.
std::uint32_t keysym_of(const Key& key);

}  // namespace corvalt::portal
