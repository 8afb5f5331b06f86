#pragma once

// XObserver: what really reached the X server, for tests that synthesise
// input (directly or through the engine) and check the result.
//
//   corvalt::test::XObserver obs;            // recording from here on
//   keyboard->press(Key::chr(U'A'));
//   ASSERT_TRUE(obs.wait_for_count(2));      // bounded wait, default 2 s
//   auto keys = obs.keys();                  // key events only, in order
//   EXPECT_EQ(keys[0].keysym, XK_Shift_L);
//   obs.clear();
//
// It records every client's key presses and releases, button presses and
// releases and pointer motion on the display (default $DISPLAY) through the
// RECORD extension, on its own connections and thread, each event stamped
// with the steady clock when the observer received it. Events that happened
// before the constructor returned are never seen. Thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvalt::x11 {
class RecordLoop;
}

namespace corvalt::test {

struct ObservedEvent {
  // Names differ from Xlib's KeyPress etc., which are macros.
  enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion };
  Kind kind = Kind::Motion;
  std::chrono::steady_clock::time_point at;
  std::uint32_t server_time = 0;  // the X server's time of the event, ms (wraps)
  unsigned keycode = 0;           // key events
  unsigned long keysym = 0;       // key events: keysym under `state` (Shift+a -> XK_A), 0 for none
  char32_t character = 0;         // key events: the character of that keysym, 0 for none
  unsigned state = 0;             // modifier and button mask before the event (ShiftMask, ...)
  int button = 0;                 // button events: 1 left, 2 middle, 3 right, 4-7 wheel
  int x = 0;                      // root coordinates of the pointer
  int y = 0;

  bool is_key() const { return kind == Kind::KeyDown || kind == Kind::KeyUp; }
  bool is_button() const { return kind == Kind::ButtonDown || kind == Kind::ButtonUp; }
  bool is_press() const { return kind == Kind::KeyDown || kind == Kind::ButtonDown; }
};

// One line for failure messages, e.g. "KeyDown keysym 0x41 'A' (keycode 38, state 0x1)".
std::string describe(const ObservedEvent& e);
std::string describe(const std::vector<ObservedEvent>& events);

class XObserver {
 public:
  using Events = std::vector<ObservedEvent>;

  // Starts recording on `display` (empty: $DISPLAY). Throws
  // corvalt::InputError when the display or its RECORD extension is missing.
  explicit XObserver(const std::string& display = "");
  ~XObserver();
  XObserver(const XObserver&) = delete;
  XObserver& operator=(const XObserver&) = delete;

  // Everything observed so far, in arrival order.
  Events events() const;
  // Filtered copies: key events, button events, motion events.
  Events keys() const;
  Events buttons() const;
  Events motions() const;
  // Forgets everything observed so far.
  void clear();

  // Waits until `done(events())` holds or the timeout passes; returns
  // whether it held.
  bool wait_for(const std::function<bool(const Events&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;
  // Wait until at least `n` events have been observed: of any kind, key
  // events only, button events only.
  bool wait_for_count(std::size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;
  bool wait_for_keys(std::size_t n,
                     std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;
  bool wait_for_buttons(std::size_t n,
                        std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<corvalt::x11::RecordLoop> loop_;
};

}  // namespace corvalt::test
