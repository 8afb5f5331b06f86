#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "input/input_service.h"
#include "input/x11/x11_connection.h"

namespace corvalt::x11 {

// The one XTest connection that synthetic mice and keyboards share. Every
// public operation takes the lock, checks the connection and throws
// InputError on failure.
class Synth {
 public:
  // Throws InputError when the display cannot be opened or has no XTEST.
  explicit Synth(const std::string& display_name);
  // Gives every spare keycode its original mapping back.
  ~Synth();

  std::string display_name() const { return display_name_; }

  Point pointer();
  void move(int x, int y);
  void button(unsigned button, bool down);
  // Presses and releases `button` `steps` times.
  void wheel(unsigned button, int steps);
  void key(const Key& key, bool down);

 private:
  struct Stroke {
    KeyCode keycode = 0;
    bool shift = false;  // Shift_L must be down for the level that gives it
  };
  struct Spare {
    KeyCode keycode;
    std::vector<KeySym> original;  // its row in the mapping when we opened
    unsigned long keysym = 0;      // keysym it carries now, 0 when original
  };

  void check_locked();
  void load_mapping_locked();
  void drain_events_locked();
  Stroke stroke_for_locked(unsigned long keysym, char32_t character);
  KeyCode remap_spare_locked(unsigned long keysym);
  void fake_key_locked(KeyCode code, bool down);

  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  std::string display_name_;
  int min_keycode_ = 8;
  int max_keycode_ = 255;
  int per_keycode_ = 0;
  std::vector<KeySym> mapping_;  // core mapping, per_keycode_ keysyms per code
  std::vector<Spare> spares_;    // front: least recently used
  KeyCode shift_keycode_ = 0;
  // Which keycode each pressed key used, so that its release matches even
  // if the mapping changed in between.
  std::map<std::pair<std::string, char32_t>, KeyCode> pressed_;
};

}  // namespace corvalt::x11
