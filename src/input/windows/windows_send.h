#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "input/key.h"
#include "input/own_input.h"
#include "input/windows/windows_keys.h"
#include "model/kinds.h"

namespace corvalt::windows {

// Everything the program synthesises on Windows goes through SendInput here,
// tagged in its extra information so that the program's hooks and windows
// know it as their own. It remembers what it holds down, so that whatever a
// run left pressed is let go of when the run ends. Safe to use from any
// thread; every call may throw InputError.
class Sender {
 public:
  Point pointer();
  // An absolute move on the virtual desktop (every monitor).
  void move(int x, int y);
  void button(MouseButton button, bool down);
  // One wheel step per unit, up for dy > 0, right for dx > 0.
  void wheel(int dx, int dy);
  // A special key by its virtual key; a character with the key and Shift or
  // AltGr level of the current layout that types it, else as a Unicode
  // character of its own (KEYEVENTF_UNICODE).
  void key(const Key& key, bool down);
  // Releases the buttons, or the keys, that this sender pressed and did not
  // release, the latest first.
  void release_buttons();
  void release_keys();

  OwnInputLog& own_input() { return own_input_; }

 private:
  // How a character went down, so that its release undoes exactly that:
  // the keys of its level and its own key, or its UTF-16 code units.
  struct Typed {
    std::vector<VirtualKey> keys;
    std::vector<wchar_t> units;
  };
  // A button or wheel event this soon after a move of ours carries that
  // move's place.
  static constexpr std::chrono::milliseconds kMoveGoesWith{250};
  void attach_position_locked(INPUT& in);
  Typed type_of(char32_t c) const;
  void virtual_key_locked(const VirtualKey& key, bool down);
  void units_locked(const std::vector<wchar_t>& units, bool down);

  std::mutex mutex_;
  std::vector<MouseButton> held_buttons_;
  // The virtual keys held down, in pressing order.
  std::vector<VirtualKey> held_keys_;
  // Characters held down, with how each was typed.
  std::map<char32_t, Typed> typed_;
  std::optional<std::pair<Point, std::chrono::steady_clock::time_point>> last_move_;
  OwnInputLog own_input_;
};

}  // namespace corvalt::windows
