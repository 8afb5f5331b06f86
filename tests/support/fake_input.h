#pragma once

// A fake InputService for deterministic unit tests without a display.
//
// Synthesis: every call on a mouse or keyboard created by the fake is
// recorded, in order, with a steady-clock timestamp taken when the call
// arrives. The pointer position is a plain value that set_position() moves
// and position() reads (the read is recorded too, as CallKind::Position).
// All mice and keyboards of one FakeInput share one log and one pointer; they
// stay usable (and keep recording) even after the FakeInput is destroyed.
//
// Failure: fail_synthesis(true) makes every synthetic call throw InputError
// (as a backend does when the display goes away); fail_after(n) lets n more
// calls (position reads included) through and fails every call after them.
// A failing call is not recorded.
//
// Hook: on_call(fn) runs fn(call) on the calling thread right after each
// call is recorded, with no lock held, so a test can act at an exact point of
// a run (e.g. stop the runner right after a key press).
//
// Listening: listen_keyboard()/listen_mouse() keep the handlers they are given
// and return a Listener whose stop() (or destruction) detaches them. A test
// plays a global event with push_key_press(), push_move() and so on, which
// calls the latest active listener's handler synchronously on the test's
// thread (standing in for the listener thread); with no active listener the
// push does nothing and returns false. fail_listening(true) makes both
// listen_* throw InputError.
//
// Own input: every press, release and move the fake's mice and keyboards
// make is noted in own_input() as a backend notes what it sends (buttons by
// their MouseButton number, keys by key_code()). filter_own_input() keeps the
// `armed` condition, which own_input_armed() asks; activate_window() records
// the window ids asked for.
//
// Every member is safe to call from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "input/input_service.h"

namespace corvalt::test {

// (Not KeyPress etc.: Xlib defines those as macros.)
enum class CallKind {
  Position,     // SyntheticMouse::position()
  SetPosition,  // x, y
  Click,        // button
  MouseDown,    // button
  MouseUp,      // button
  Scroll,       // x = dx, y = dy
  KeyDown,      // key
  KeyUp,        // key
};

struct InputCall {
  CallKind kind = CallKind::Position;
  std::chrono::steady_clock::time_point at;
  int x = 0;  // SetPosition and Position: the position; Scroll: dx
  int y = 0;  // SetPosition and Position: the position; Scroll: dy
  MouseButton button = MouseButton::Left;
  Key key;

  // A short stable text for assertions:
  //   "position", "move X Y", "click left", "down left", "up right",
  //   "scroll DX DY", "press ctrl", "release a"
  // Buttons are "left", "middle", "right"; keys by Key::name().
  std::string text() const;
};

class FakeInput : public InputService {
 public:
  using Clock = std::chrono::steady_clock;

  FakeInput();
  ~FakeInput() override;
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

  // InputService
  std::unique_ptr<SyntheticMouse> create_mouse() override;
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override;
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers handlers) override;
  std::unique_ptr<Listener> listen_mouse(MouseHandlers handlers) override;
  OwnInputLog* own_input() override;
  std::unique_ptr<OwnInputFilter> filter_own_input(std::function<bool()> armed) override;
  void activate_window(std::uintptr_t window) override;

  // --- own input and activation ---
  // The code the fake notes a key's press and release under.
  static int key_code(const Key& key);
  // Whether the window's filter is armed now (false without a filter).
  bool own_input_armed() const;
  std::vector<std::uintptr_t> activated_windows() const;

  // --- the log of synthetic calls ---
  std::vector<InputCall> calls() const;
  // text() of every call except position reads, in order.
  std::vector<std::string> texts() const;
  std::size_t count(CallKind kind) const;
  std::size_t size() const;  // every recorded call, position reads included
  void clear();
  // Waits until the log satisfies pred (checked at once and after each call)
  // or the timeout passes; returns whether pred held.
  bool wait_until(const std::function<bool(const std::vector<InputCall>&)>& pred,
                  std::chrono::milliseconds timeout) const;
  // Waits until at least n calls of that kind are recorded.
  bool wait_for(CallKind kind, std::size_t n, std::chrono::milliseconds timeout) const;

  // --- the pointer ---
  void set_pointer(Point p);
  Point pointer() const;

  // --- failures and the hook ---
  void fail_synthesis(bool on);
  void fail_after(std::size_t n);
  void on_call(std::function<void(const InputCall&)> hook);

  // --- listeners ---
  void fail_listening(bool on);
  bool keyboard_listening() const;
  bool mouse_listening() const;
  int keyboard_listeners_started() const;
  int mouse_listeners_started() const;
  // The handlers of the latest active listener (empty handlers when none).
  KeyboardHandlers keyboard_handlers() const;
  MouseHandlers mouse_handlers() const;
  bool push_key_press(const Key& key);
  bool push_key_release(const Key& key);
  bool push_move(int x, int y);
  bool push_click(int x, int y, MouseButton button, bool pressed);
  bool push_scroll(int x, int y, int dx, int dy);

  // Shared by the fake's mice, keyboards and listeners; public only so that
  // they can name it.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvalt::test
