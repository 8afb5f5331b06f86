#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace corvalt {

// A point on the screen, in the coordinates pointer events carry.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// What this program synthesised a moment ago: each button press and release
// with where the pointer was, each pointer move, each key press and release.
// A backend's synthetic mouse and keyboard note every event as they send it;
// the window's filter takes an event it receives out of the log when it
// matches one noted within the last `kWindow`, and so tells the program's
// own input from that of every other client (the user's devices, assistive
// tools, remote desktops) whatever device or protocol carried it.
//
// Button and key codes are the backend's own numbers, the same ones the
// events that reach the window carry; the log only compares them. Each noted
// event matches one received event, oldest first, so a second client's click
// at the same spot is not hidden behind ours. Safe to use from any thread.
class OwnInputLog {
 public:
  using Clock = std::chrono::steady_clock;
  // Our events reach the window within this time even when its thread lags.
  static constexpr std::chrono::milliseconds kWindow{2000};

  void note_button(int button, bool pressed, Point at, Clock::time_point when = Clock::now());
  // A press or release whose place the backend cannot know (a Wayland
  // client never learns where the pointer is): it matches an event of that
  // button anywhere.
  void note_button_anywhere(int button, bool pressed, Clock::time_point when = Clock::now());
  void note_move(Point at, Clock::time_point when = Clock::now());
  void note_key(int code, bool pressed, Clock::time_point when = Clock::now());

  // Whether an event that arrived now is one of ours (then it is forgotten).
  bool take_button(int button, bool pressed, Point at, Clock::time_point now = Clock::now());
  bool take_move(Point at, Clock::time_point now = Clock::now());
  bool take_key(int code, bool pressed, Clock::time_point now = Clock::now());
  // Whether a button event that a global listener (the hotkey's) heard now
  // is one of ours. It keeps its own count: each noted event matches one
  // heard event, whether or not the window took it as well.
  bool heard_button(int button, bool pressed, Point at, Clock::time_point now = Clock::now());

  // Entries not yet taken nor expired.
  std::size_t size(Clock::time_point now = Clock::now()) const;

 private:
  enum class Kind { Press, Release, Move, KeyDown, KeyUp };
  struct Entry {
    Kind kind;
    int code;
    Point at;
    Clock::time_point when;
    bool anywhere = false;
    bool taken = false;  // by the window's filter
    bool heard = false;  // by a global listener
  };
  void note(const Entry& entry);
  // Marks the oldest matching entry not yet marked through `mark`.
  bool match(const Entry& wanted, bool Entry::*mark);
  bool take(const Entry& wanted) { return match(wanted, &Entry::taken); }
  void forget_expired_locked(Clock::time_point now);

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

// Keeps what the program synthesised from operating its own window: while a
// run is on (and for a moment after, while its last events are on their
// way), an event that the window receives and the log holds is dropped before
// the toolkit turns it into a widget event. Everything else passes. Removes
// itself when destroyed.
class OwnInputFilter {
 public:
  virtual ~OwnInputFilter() = default;
  // Presses (pointer buttons and keys) kept from the window so far.
  virtual int dropped_presses() const = 0;
  // `handler` hears each press and release of a main button (left, middle,
  // right) of a physical pointing device, wherever the pointer is, also
  // when the window gets no press of its own: while a run holds a synthetic
  // button down, a real press changes no button state, so no press reaches
  // the window. Nothing where the platform cannot tell the devices apart.
  virtual void on_device_button(std::function<void(bool pressed)> handler) { (void)handler; }
};

}  // namespace corvalt
