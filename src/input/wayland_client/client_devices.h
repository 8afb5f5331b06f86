#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "input/input_service.h"
#include "input/wayland_client/wayland_own_input_filter.h"

struct wl_display;

namespace corvalt::wl {

// Connects to the Wayland display `display_name` names (nullptr:
// $WAYLAND_DISPLAY); throws InputError that says which display failed.
wl_display* connect_display(const char* display_name);

// Reads and dispatches whatever the compositor sent, without waiting, so
// that its messages never pile up in the socket.
void dispatch_pending(wl_display* display);

// The Linux button code of an X11 button number: 1, 2, 3 are left, middle
// and right; 8 and 9 the side buttons (back, forward); others follow them.
std::uint32_t linux_button(unsigned x11_button);

// The mouse, keyboard and service of a Wayland client's input backend, over
// a shared `Session` that does the work:
//   move_to(x, y), move_by(dx, dy), button(x11_button, down),
//   wheel(axis, steps)  (axis 0 vertical, 1 horizontal; positive steps
//                        scroll down or right, as Wayland's axes grow),
//   key(key, down), own_input(),
// and, where a session keeps what a run holds, end_of_run_buttons() and
// end_of_run_keys(), which settle() calls, and where it places the pointer
// from its own last move, forget_position(); where it can find the pointer
// out, locate().
// Such a client cannot read where the pointer is, nor listen to other
// applications' input.
template <class Session>
class ClientMouse : public SyntheticMouse {
 public:
  explicit ClientMouse(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  bool reads_position() const override { return false; }
  Point position() override {
    throw InputError("a Wayland client cannot read the pointer's position");
  }
  void set_position(int x, int y) override { session_->move_to(x, y); }
  void move_by(int dx, int dy) override { session_->move_by(dx, dy); }
  std::optional<Point> locate() override {
    if constexpr (requires(Session & s) { s.locate(); }) return session_->locate();
    return std::nullopt;
  }
  void forget_position() override {
    if constexpr (requires(Session & s) { s.forget_position(); }) session_->forget_position();
  }
  void click(MouseButton b) override {
    press(b);
    release(b);
  }
  void press(MouseButton b) override { session_->button(static_cast<unsigned>(b), true); }
  void release(MouseButton b) override { session_->button(static_cast<unsigned>(b), false); }
  void scroll(int dx, int dy) override {
    // Here dy > 0 scrolls up.
    if (dy != 0) session_->wheel(0, -dy);
    if (dx != 0) session_->wheel(1, dx);
  }
  void settle() override {
    if constexpr (requires(Session & s) { s.end_of_run_buttons(); }) session_->end_of_run_buttons();
  }

 private:
  std::shared_ptr<Session> session_;
};

template <class Session>
class ClientKeyboard : public SyntheticKeyboard {
 public:
  explicit ClientKeyboard(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  void press(const Key& key) override { session_->key(key, true); }
  void release(const Key& key) override { session_->key(key, false); }
  void settle() override {
    if constexpr (requires(Session & s) { s.end_of_run_keys(); }) session_->end_of_run_keys();
  }

 private:
  std::shared_ptr<Session> session_;
};

template <class Session>
class ClientInputService : public InputService {
 public:
  // `hotkey_advice`: how to start and stop Corvalt from this desktop instead.
  ClientInputService(std::shared_ptr<Session> session, std::string hotkey_advice)
      : session_(std::move(session)), hotkey_advice_(std::move(hotkey_advice)) {}

  std::unique_ptr<SyntheticMouse> create_mouse() override {
    return std::make_unique<ClientMouse<Session>>(session_);
  }
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override {
    return std::make_unique<ClientKeyboard<Session>>(session_);
  }
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers) override {
    throw InputError("a Wayland client cannot listen to the keyboard of other applications; " +
                     hotkey_advice_);
  }
  std::unique_ptr<Listener> listen_mouse(MouseHandlers) override {
    throw InputError("a Wayland client cannot listen to the mouse of other applications");
  }
  std::string no_recording_note() const override { return "Wayland lets no app record input"; }
  // Nothing reports the user's pointer moves to a Wayland client.
  bool can_tell_own_pointer_moves() const override { return false; }
  OwnInputLog* own_input() override { return &session_->own_input(); }
  std::unique_ptr<OwnInputFilter> filter_own_input(std::function<bool()> armed) override {
    return std::make_unique<WaylandOwnInputFilter>(session_->own_input(), std::move(armed));
  }

 private:
  std::shared_ptr<Session> session_;
  std::string hotkey_advice_;
};

}  // namespace corvalt::wl
