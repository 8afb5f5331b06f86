#include "input/named_keys.h"

#include <algorithm>
#include <unordered_set>

namespace corvalt {

const std::vector<std::string>& special_key_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"space",
                                  "enter",
                                  "tab",
                                  "backspace",
                                  "delete",
                                  "escape",
                                  "shift",
                                  "shift_l",
                                  "shift_r",
                                  "ctrl",
                                  "ctrl_l",
                                  "ctrl_r",
                                  "alt",
                                  "alt_l",
                                  "alt_r",
                                  "alt_gr",
                                  "cmd",
                                  "cmd_l",
                                  "cmd_r",
                                  "caps_lock",
                                  "up",
                                  "down",
                                  "left",
                                  "right",
                                  "home",
                                  "end",
                                  "page_up",
                                  "page_down",
                                  "insert",
                                  "menu",
                                  "num_lock",
                                  "pause",
                                  "print_screen",
                                  "scroll_lock",
                                  "media_play_pause",
                                  "media_next",
                                  "media_previous",
                                  "media_volume_up",
                                  "media_volume_down",
                                  "media_volume_mute"};
    for (int i = 1; i <= 24; ++i) n.push_back("f" + std::to_string(i));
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
