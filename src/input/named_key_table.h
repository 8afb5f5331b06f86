#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvalt {

// A special key: its name, lower case, and the keysym that synthesis uses
// for it (X11 and xkbcommon share their keysym values).
struct NamedKey {
  std::string name;
  std::uint32_t keysym = 0;
};

// Every special key the input services know, in the order the window lists
// them: the one list of their names (special_key_names() reads it too).
const std::vector<NamedKey>& named_keys();

}  // namespace corvalt
