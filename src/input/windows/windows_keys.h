#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalt::windows {

// A key as SendInput and the low-level keyboard hook know it: its virtual
// key, its scan code and whether it sits in the extended block (arrows,
// right-hand modifiers, navigation keys), which the scan code alone leaves
// open.
struct VirtualKey {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  bool extended = false;
};

// The key behind a special-key name ("f6", "shift_r"); nothing for a name
// that is none. A side-free modifier ("shift") is its left-hand key.
std::optional<VirtualKey> virtual_key_for(std::string_view special);

// The special-key name a hook reports for a virtual key, the side-specific
// one for modifiers ("shift_l"); empty for a key that types a character.
std::string special_for_virtual_key(std::uint32_t vk);

}  // namespace corvalt::windows
