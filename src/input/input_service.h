#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "input/key.h"
#include "input/named_keys.h"
#include "input/own_input.h"
#include "model/kinds.h"

namespace corvalt {

// Raised by the input service when it cannot do what was asked (the display
// went away, an extension is missing, a listener cannot start). The message
// says why in words.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Synthetic mouse. Scrolling: dy > 0 scrolls up, dy < 0 down, dx < 0 left,
// dx > 0 right, one wheel step per unit. Every operation may throw InputError.
class SyntheticMouse {
 public:
  virtual ~SyntheticMouse() = default;
  virtual Point position() = 0;
  virtual void set_position(int x, int y) = 0;
  // False where a client cannot read the pointer's position (Wayland):
  // position() then throws, and moves relative to the pointer go through
  // move_by.
  virtual bool reads_position() const { return true; }
  // Where the pointer is, for a mouse that cannot read it at every move but
  // can find it out now and then (a wlroots compositor, at a cost of a few
  // frames); nothing where it cannot.
  virtual std::optional<Point> locate() { return std::nullopt; }
  // Moves the pointer by (dx, dy) from wherever it stands.
  virtual void move_by(int dx, int dy) {
    const Point p = position();
    set_position(p.x + dx, p.y + dy);
  }
  // The user may have moved the pointer since this mouse last moved it: a
  // mouse that places the pointer by moves relative to where its own last
  // move left it (GNOME) finds the pointer afresh at its next move to a
  // point. Nothing for the others.
  virtual void forget_position() {}
  virtual void click(MouseButton button) = 0;
  virtual void press(MouseButton button) = 0;
  virtual void release(MouseButton button) = 0;
  virtual void scroll(int dx, int dy) = 0;
  // Returns once the display server has handled everything sent so far, so
  // that what follows (the answer to a stop, another client's input) comes
  // after it there too.
  virtual void settle() {}
};

// Synthetic keyboard: a special key or one character. A character is typed
// with whatever key and shift level produce it, or through a temporarily
// remapped spare key. Every operation may throw InputError.
class SyntheticKeyboard {
 public:
  virtual ~SyntheticKeyboard() = default;
  virtual void press(const Key& key) = 0;
  virtual void release(const Key& key) = 0;
  // As SyntheticMouse::settle.
  virtual void settle() {}
};

// A running global listener. Handlers run on the listener's own thread.
// stop() ends the thread and returns once no handler runs any more; after it
// no handler starts. It is idempotent, and the destructor calls it. stop()
// must not be called from inside a handler.
class Listener {
 public:
  virtual ~Listener() = default;
  virtual void stop() = 0;
};

struct KeyboardHandlers {
  std::function<void(const Key&)> on_press;
  std::function<void(const Key&)> on_release;
};

// Wheel buttons are reported as scrolls, every other button as a click.
struct MouseHandlers {
  std::function<void(int x, int y)> on_move;
  std::function<void(int x, int y, MouseButton button, bool pressed)> on_click;
  std::function<void(int x, int y, int dx, int dy)> on_scroll;
  // Optional. A service that knows the X server's time of an event (in
  // milliseconds, wrapping at 2^32) calls this on the listener thread just
  // before that event's handler.
  std::function<void(std::uint32_t server_ms)> on_event_time;
};

class InputService {
 public:
  virtual ~InputService() = default;
  virtual std::unique_ptr<SyntheticMouse> create_mouse() = 0;
  virtual std::unique_ptr<SyntheticKeyboard> create_keyboard() = 0;
  // Starts a global keyboard listener at once; throws InputError when global
  // listening is unavailable.
  virtual std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers handlers) = 0;
  // Starts a global mouse listener at once; throws InputError likewise.
  virtual std::unique_ptr<Listener> listen_mouse(MouseHandlers handlers) = 0;
  // The short line the window shows where the listeners cannot start, so
  // that nothing can be recorded: why, in this backend's words.
  virtual std::string no_recording_note() const { return "Recording needs an X11 session"; }
  // Whether the global mouse listener can tell the user's pointer moves
  // from the program's own (needed by the safety stop).
  virtual bool can_tell_own_pointer_moves() const { return true; }
  // The special key of that exact name, or nothing.
  virtual std::optional<Key> lookup_special(std::string_view name) const {
    return special_key(name);
  }

  // What this service's mice and keyboards sent lately; nothing where the
  // backend does not keep it.
  virtual OwnInputLog* own_input() { return nullptr; }
  // Starts keeping this service's own input from the program's windows while
  // `armed` holds (see OwnInputFilter); nothing where the platform cannot
  // tell. Needs the application object.
  virtual std::unique_ptr<OwnInputFilter> filter_own_input(std::function<bool()> armed) {
    (void)armed;
    return nullptr;
  }
  // Gives the input focus to a top-level window of this program (its native
  // window id), as a request that a focus-stealing guard honours; nothing
  // where the platform has no such request.
  virtual void activate_window(std::uintptr_t window) { (void)window; }
};

}  // namespace corvalt
