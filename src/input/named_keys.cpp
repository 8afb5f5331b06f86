#include "input/named_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <unordered_set>

#include "input/named_key_table.h"

namespace corvalt {

const std::vector<NamedKey>& named_keys() {
  // In the order the window lists them; the generic modifier names press the
  // left-hand key.
  static const std::vector<NamedKey> keys = [] {
    std::vector<NamedKey> k = {
        {"space", XKB_KEY_space},
        {"enter", XKB_KEY_Return},
        {"tab", XKB_KEY_Tab},
        {"backspace", XKB_KEY_BackSpace},
        {"delete", XKB_KEY_Delete},
        {"escape", XKB_KEY_Escape},
        {"shift", XKB_KEY_Shift_L},
        {"shift_l", XKB_KEY_Shift_L},
        {"shift_r", XKB_KEY_Shift_R},
        {"ctrl", XKB_KEY_Control_L},
        {"ctrl_l", XKB_KEY_Control_L},
        {"ctrl_r", XKB_KEY_Control_R},
        {"alt", XKB_KEY_Alt_L},
        {"alt_l", XKB_KEY_Alt_L},
        {"alt_r", XKB_KEY_Alt_R},
        {"alt_gr", XKB_KEY_ISO_Level3_Shift},
        {"cmd", XKB_KEY_Super_L},
        {"cmd_l", XKB_KEY_Super_L},
        {"cmd_r", XKB_KEY_Super_R},
        {"caps_lock", XKB_KEY_Caps_Lock},
        {"up", XKB_KEY_Up},
        {"down", XKB_KEY_Down},
        {"left", XKB_KEY_Left},
        {"right", XKB_KEY_Right},
        {"home", XKB_KEY_Home},
        {"end", XKB_KEY_End},
        {"page_up", XKB_KEY_Prior},
        {"page_down", XKB_KEY_Next},
        {"insert", XKB_KEY_Insert},
        {"menu", XKB_KEY_Menu},
        {"num_lock", XKB_KEY_Num_Lock},
        {"pause", XKB_KEY_Pause},
        {"print_screen", XKB_KEY_Print},
        {"scroll_lock", XKB_KEY_Scroll_Lock},
        {"media_play_pause", XKB_KEY_XF86AudioPlay},
        {"media_next", XKB_KEY_XF86AudioNext},
        {"media_previous", XKB_KEY_XF86AudioPrev},
        {"media_volume_up", XKB_KEY_XF86AudioRaiseVolume},
        {"media_volume_down", XKB_KEY_XF86AudioLowerVolume},
        {"media_volume_mute", XKB_KEY_XF86AudioMute},
    };
    for (std::uint32_t i = 1; i <= 24; ++i)
      k.push_back({"f" + std::to_string(i), XKB_KEY_F1 + (i - 1)});
    return k;
  }();
  return keys;
}

const std::vector<std::string>& special_key_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const NamedKey& key : named_keys()) n.push_back(key.name);
    return n;
  }();
  return names;
}

std::optional<Key> special_key(std::string_view name) {
  static const std::unordered_set<std::string> set(special_key_names().begin(),
                                                   special_key_names().end());
  if (set.count(std::string(name))) return Key::named(std::string(name));
  return std::nullopt;
}

}  // namespace corvalt
