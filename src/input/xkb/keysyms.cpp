#include "input/xkb/keysyms.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <unordered_map>

#include "input/named_key_table.h"
#include "model/key_combo.h"

namespace corvalt::xkb {

namespace {

struct Row {
  const char* name;
  KeySymValue keysym;
};

// Keysyms that layouts produce for the same physical keys under other
// levels: Shift+Tab, Shift+Alt, the keypad's Enter and the other AltGr.
const Row kReverseExtra[] = {
    {"tab", XKB_KEY_ISO_Left_Tab},   {"alt_l", XKB_KEY_Meta_L},
    {"alt_r", XKB_KEY_Meta_R},       {"enter", XKB_KEY_KP_Enter},
    {"alt_gr", XKB_KEY_Mode_switch}, {"media_play_pause", XKB_KEY_XF86AudioPause},
};

const std::unordered_map<std::string, KeySymValue>& forward() {
  static const auto map = [] {
    std::unordered_map<std::string, KeySymValue> m;
    for (const NamedKey& key : named_keys()) m.emplace(key.name, key.keysym);
    return m;
  }();
  return map;
}

const std::unordered_map<KeySymValue, std::string>& reverse() {
  static const auto map = [] {
    std::unordered_map<KeySymValue, std::string> m;
    // Side-specific names win over the generic ones for the same keysym.
    for (const NamedKey& key : named_keys()) {
      if (parse_modifier(key.name)) continue;
      m.emplace(key.keysym, key.name);
    }
    for (const Row& r : kReverseExtra) m.emplace(r.keysym, r.name);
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
      return XKB_KEY_BackSpace;
    case U'\t':
      return XKB_KEY_Tab;
    case U'\n':
    case U'\r':
      return XKB_KEY_Return;
    case 0x1b:
      return XKB_KEY_Escape;
    case 0x7f:
      return XKB_KEY_Delete;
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

}  // namespace corvalt::xkb
