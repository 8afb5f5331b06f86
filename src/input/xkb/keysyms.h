#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalt::xkb {

// Keysyms as X11 and xkbcommon share them, for every backend that speaks in
// keysyms (X11, wlroots Wayland, GNOME). Plain numbers here, so that this
// header stays free of Xlib.
using KeySymValue = unsigned long;

// The keysym that a special-key name synthesises ("shift" -> Shift_L,
// "page_up" -> Prior, "f13" -> F13), or nothing for an unknown name.
std::optional<KeySymValue> keysym_for_special(std::string_view name);

// The special-key name that a keysym reports, side-specific for modifiers
// (Shift_R -> "shift_r", ISO_Level3_Shift -> "alt_gr"), or the empty string.
std::string special_for_keysym(KeySymValue keysym);

// The character a keysym produces, or 0 (function keys, dead keys, control
// characters, NoSymbol).
char32_t keysym_to_char(KeySymValue keysym);

// The keysym that stands for a character: Latin-1 keysyms equal the code
// point, others are the Unicode keysym 0x01000000 + code point. Control
// characters with a key of their own map to that key (Return, Tab, ...).
KeySymValue char_to_keysym(char32_t c);

}  // namespace corvalt::xkb
