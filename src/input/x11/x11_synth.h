#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/input_guard.h"
#include "input/input_service.h"
#include "input/own_input.h"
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
  // The server's XInput major opcode, 0 without the extension.
  int xinput_opcode() const { return xinput_opcode_; }
  // Every event this connection sends is noted here before it goes out.
  OwnInputLog& own_input() { return own_input_; }
  // Every press and release is also noted to `guard` before it goes out,
  // from now on.
  void set_guard(std::shared_ptr<InputGuard> guard);

  Point pointer();
  void move(int x, int y);
  // A round trip: the server has handled every request sent before it.
  void settle();
  void button(unsigned button, bool down);
  // Presses and releases `button` `steps` times.
  void wheel(unsigned button, int steps);
  void key(const Key& key, bool down);

 private:
  // A key and the modifiers that select the level giving the character.
  struct Stroke {
    KeyCode keycode = 0;
    unsigned mods = 0;  // real modifiers to add: ShiftMask and/or level3_mod_
  };
  struct Spare {
    KeyCode keycode;
    std::vector<KeySym> original;                       // its row in the mapping when we opened
    unsigned long keysym = 0;                           // keysym it carries now, 0 when original
    std::chrono::steady_clock::time_point last_sent{};  // its last press or release
  };

  void check_locked();
  Point pointer_locked();
  void load_mapping_locked();
  void drain_events_locked();
  std::optional<Stroke> layout_stroke_locked(unsigned long keysym, char32_t character,
                                             unsigned state_mods, unsigned group);
  Stroke stroke_for_locked(unsigned long keysym, char32_t character);
  KeyCode remap_spare_locked(unsigned long keysym);
  // Waits until applications have had time to read the last event sent on
  // `spare` before its mapping changes under them.
  void wait_until_read_locked(const Spare& spare);
  void give_back_spares_locked();
  void fake_key_locked(KeyCode code, bool down);
  // Sends what is queued and notes its key releases to the guard.
  void flush_locked();
  // Whether the key `code` gives `keysym` or `character` at some level.
  bool key_gives_locked(KeyCode code, unsigned long keysym, char32_t character) const;

  std::mutex mutex_;
  OwnInputLog own_input_;
  std::shared_ptr<InputGuard> guard_;
  std::vector<KeyCode> unsent_releases_;  // for the guard, once flushed
  std::unique_ptr<Connection> conn_;
  std::string display_name_;
  int xinput_opcode_ = 0;
  int min_keycode_ = 8;
  int max_keycode_ = 255;
  int per_keycode_ = 0;
  std::vector<KeySym> mapping_;  // core mapping, per_keycode_ keysyms per code
  // The XKB map (key types, groups and levels), kept current with mapping_.
  XkbDescPtr xkb_ = nullptr;
  int xkb_event_base_ = 0;
  std::vector<Spare> spares_;  // front: least recently used
  // Gives the spares back once typing has paused (a run has ended): other
  // programs and the user's own keymap tools then find the keymap as it was.
  void give_back_when_idle();
  std::chrono::steady_clock::time_point last_key_{};
  bool stopping_ = false;
  std::condition_variable key_sent_;
  std::thread giver_;
  KeyCode shift_keycode_ = 0;
  // The AltGr key of the layout and the real modifier it sets (Mod5 in the
  // usual layouts); 0 when the layout has none.
  KeyCode level3_keycode_ = 0;
  unsigned level3_mod_ = 0;
  // Which keycode each pressed key used, so that its release matches even
  // if the mapping changed in between, or names the key by another of its
  // levels ("B" pressed, "b" released once Shift went first).
  std::map<std::pair<std::string, char32_t>, KeyCode> pressed_;
};

}  // namespace corvalt::x11
