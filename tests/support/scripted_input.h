#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "input/input_service.h"

namespace corvalt::test {

// An input service whose listeners are driven by the test: it keeps the
// handlers it was given, and press()/move()/... call them on the caller's
// thread, as the real listener thread would. Synthesis is not supported.
class ScriptedInput : public InputService {
 public:
  std::unique_ptr<SyntheticMouse> create_mouse() override;
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override;
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers handlers) override;
  std::unique_ptr<Listener> listen_mouse(MouseHandlers handlers) override;

  // When set, the next listen_* call throws InputError with this message.
  std::optional<std::string> keyboard_error;
  std::optional<std::string> mouse_error;
  // When set, mouse events carry this X server time (milliseconds).
  std::optional<std::uint32_t> server_time;

  // Deliver an event to the running listener; nothing when none runs.
  void press(const Key& key);
  void release(const Key& key);
  void press(const std::string& name) { press(name_to_key(name)); }
  void release(const std::string& name) { release(name_to_key(name)); }
  void move(int x, int y);
  void click(int x, int y, MouseButton button, bool pressed);
  void scroll(int x, int y, int dx, int dy);

  bool keyboard_listening() const;
  bool mouse_listening() const;
  int mouse_listeners_started() const { return mouse_started_; }

  // A special-key name as a special key, anything else as its first character.
  static Key name_to_key(const std::string& name);

 private:
  void tell_server_time();

  KeyboardHandlers keyboard_;
  MouseHandlers mouse_;
  // Shared with the listener objects handed out, which clear them on stop.
  std::shared_ptr<bool> keyboard_running_;
  std::shared_ptr<bool> mouse_running_;
  int mouse_started_ = 0;
};

}  // namespace corvalt::test
