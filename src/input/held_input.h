#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace corvalt {

// What a window's synthetic devices still held when it died, in the
// backend's own codes (see GuardNote).
struct HeldInput {
  std::vector<std::uint32_t> keys;
  std::vector<std::uint32_t> buttons;
};

// A backend's part of the guard: opened when the guard starts, so that its
// own connection to the display is there before the window can die, and
// asked once to let go of what the window held.
class HeldInputRelease {
 public:
  virtual ~HeldInputRelease() = default;
  virtual void release(const HeldInput& held) = 0;
};

}  // namespace corvalt
