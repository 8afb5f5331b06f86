#include "input/portal/desktop_session.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

#include "input/input_service.h"
#include "input/xkb/keysyms.h"

namespace corvalt::portal {

bool wayland_session_of(std::string_view desktop) {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!desktops || !wayland || !*wayland) return false;
  std::string_view rest(desktops);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    if (rest.substr(0, colon) == desktop) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::uint32_t keysym_of(const Key& key) {
  if (key.is_special()) {
    const auto keysym = xkb::keysym_for_special(key.special);
    if (!keysym) throw InputError("unknown special key '" + key.special + "'");
    return static_cast<std::uint32_t>(*keysym);
  }
  if (!key.is_character()) throw InputError("a key without a name or a character cannot be typed");
  // Control characters have keys of their own (Return, Tab); the rest take
  // the keysym a layout names them by (EuroSign, not U20AC).
  if (key.character < 0x20 || key.character == 0x7f)
    return static_cast<std::uint32_t>(xkb::char_to_keysym(key.character));
  return xkb_utf32_to_keysym(key.character);
}

}  // namespace corvalt::portal
