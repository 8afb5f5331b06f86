#include "input/x11/x11_keysyms.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>

#include <unordered_map>

#include "model/key_combo.h"

namespace corvalt::x11 {

namespace {

struct Row {
  const char* name;
  KeySymValue keysym;
};

// Names first in the direction that synthesis uses; the generic modifier
// names press the left-hand key.
const Row kSpecial[] = {
    {"space", XK_space},
    {"enter", XK_Return},
    {"tab", XK_Tab},
    {"backspace", XK_BackSpace},
    {"delete", XK_Delete},
    {"escape", XK_Escape},
    {"shift", XK_Shift_L},
    {"shift_l", XK_Shift_L},
    {"shift_r", XK_Shift_R},
    {"ctrl", XK_Control_L},
    {"ctrl_l", XK_Control_L},
    {"ctrl_r", XK_Control_R},
    {"alt", XK_Alt_L},
    {"alt_l", XK_Alt_L},
    {"alt_r", XK_Alt_R},
    {"alt_gr", XK_ISO_Level3_Shift},
    {"cmd", XK_Super_L},
    {"cmd_l", XK_Super_L},
    {"cmd_r", XK_Super_R},
    {"caps_lock", XK_Caps_Lock},
    {"up", XK_Up},
    {"down", XK_Down},
    {"left", XK_Left},
    {"right", XK_Right},
    {"home", XK_Home},
    {"end", XK_End},
    {"page_up", XK_Prior},
    {"page_down", XK_Next},
    {"insert", XK_Insert},
    {"menu", XK_Menu},
    {"num_lock", XK_Num_Lock},
    {"pause", XK_Pause},
    {"print_screen", XK_Print},
    {"scroll_lock", XK_Scroll_Lock},
    {"media_play_pause", XF86XK_AudioPlay},
    {"media_next", XF86XK_AudioNext},
    {"media_previous", XF86XK_AudioPrev},
    {"media_volume_up", XF86XK_AudioRaiseVolume},
    {"media_volume_down", XF86XK_AudioLowerVolume},
    {"media_volume_mute", XF86XK_AudioMute},
};

// Keysyms that layouts produce for the same physical keys under other
// levels: Shift+Tab, Shift+Alt, the keypad's Enter and the other AltGr.
const Row kReverseExtra[] = {
    {"tab", XK_ISO_Left_Tab}, {"alt_l", XK_Meta_L},       {"alt_r", XK_Meta_R},
    {"enter", XK_KP_Enter},   {"alt_gr", XK_Mode_switch}, {"media_play_pause", XF86XK_AudioPause},
};

const std::unordered_map<std::string, KeySymValue>& forward() {
  static const auto map = [] {
    std::unordered_map<std::string, KeySymValue> m;
    for (const Row& r : kSpecial) m.emplace(r.name, r.keysym);
    for (int i = 1; i <= 24; ++i) m.emplace("f" + std::to_string(i), XK_F1 + (i - 1));
    return m;
  }();
  return map;
}

const std::unordered_map<KeySymValue, std::string>& reverse() {
  static const auto map = [] {
    std::unordered_map<KeySymValue, std::string> m;
    // Side-specific names win over the generic ones for the same keysym.
    for (const Row& r : kSpecial) {
      if (parse_modifier(r.name)) continue;
      m.emplace(r.keysym, r.name);
    }
    for (const Row& r : kReverseExtra) m.emplace(r.keysym, r.name);
    for (int i = 1; i <= 24; ++i) m.emplace(XK_F1 + (i - 1), "f" + std::to_string(i));
    return m;
  }();
  return map;
}

}  // namespace

std::optional<KeySymValue> keysym_for_special(std::string_view name) {
  auto it = forward().find(std::string(name));
  if (it == forward().end()) return std::nullopt;
  return it->second;
}

std::string special_for_keysym(KeySymValue keysym) {
  auto it = reverse().find(keysym);
  return it == reverse().end() ? std::string() : it->second;
}

char32_t keysym_to_char(KeySymValue ks) {
  // libxkbcommon keeps the table for the legacy keysyms (Cyrillic, Greek,
  // Hebrew, ...) as well as Latin-1, Unicode keysyms and the keypad. Control
  // characters (Return, Tab, Escape, ...) are keys with names, not characters.
  const std::uint32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(ks));
  if (c < 0x20 || c == 0x7f || c > 0x10ffff) return 0;
  return static_cast<char32_t>(c);
}

KeySymValue char_to_keysym(char32_t c) {
  switch (c) {
    case U'\b':
      return XK_BackSpace;
    case U'\t':
      return XK_Tab;
    case U'\n':
    case U'\r':
      return XK_Return;
    case 0x1b:
      return XK_Escape;
    case 0x7f:
      return XK_Delete;
    default:
      break;
  }
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
  // The named keysym where there is one (EuroSign rather than U20AC):
  // applications and input methods that match keysyms by name know those.
  if (const xkb_keysym_t ks = xkb_utf32_to_keysym(static_cast<std::uint32_t>(c)); ks != 0)
    return ks;
  return 0x01000000 + static_cast<KeySymValue>(c);
}

}  // namespace corvalt::x11
