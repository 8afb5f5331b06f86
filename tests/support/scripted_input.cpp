#include "support/scripted_input.h"

#include <utility>

namespace corvalt::test {
namespace {

struct ScriptedListener : Listener {
  explicit ScriptedListener(std::shared_ptr<bool> running) : running_(std::move(running)) {}
  ~ScriptedListener() override { stop(); }
  void stop() override { *running_ = false; }
  std::shared_ptr<bool> running_;
};

}  // namespace

std::unique_ptr<SyntheticMouse> ScriptedInput::create_mouse() {
  throw InputError("the scripted input service does not synthesise");
}

std::unique_ptr<SyntheticKeyboard> ScriptedInput::create_keyboard() {
  throw InputError("the scripted input service does not synthesise");
}

std::unique_ptr<Listener> ScriptedInput::listen_keyboard(KeyboardHandlers handlers) {
  if (keyboard_error) throw InputError(*std::exchange(keyboard_error, std::nullopt));
  keyboard_ = std::move(handlers);
  keyboard_running_ = std::make_shared<bool>(true);
  return std::make_unique<ScriptedListener>(keyboard_running_);
}

std::unique_ptr<Listener> ScriptedInput::listen_mouse(MouseHandlers handlers) {
  if (mouse_error) throw InputError(*std::exchange(mouse_error, std::nullopt));
  mouse_ = std::move(handlers);
  mouse_running_ = std::make_shared<bool>(true);
  ++mouse_started_;
  return std::make_unique<ScriptedListener>(mouse_running_);
}

void ScriptedInput::press(const Key& key) {
  if (keyboard_listening()) keyboard_.on_press(key);
}
void ScriptedInput::release(const Key& key) {
  if (keyboard_listening()) keyboard_.on_release(key);
}
void ScriptedInput::move(int x, int y) {
  if (!mouse_listening()) return;
  tell_server_time();
  mouse_.on_move(x, y);
}
void ScriptedInput::click(int x, int y, MouseButton button, bool pressed) {
  if (!mouse_listening()) return;
  tell_server_time();
  mouse_.on_click(x, y, button, pressed);
}
void ScriptedInput::scroll(int x, int y, int dx, int dy) {
  if (!mouse_listening()) return;
  tell_server_time();
  mouse_.on_scroll(x, y, dx, dy);
}
void ScriptedInput::tell_server_time() {
  if (server_time && mouse_.on_event_time) mouse_.on_event_time(*server_time);
}

bool ScriptedInput::keyboard_listening() const {
  return keyboard_running_ && *keyboard_running_;
}
bool ScriptedInput::mouse_listening() const {
  return mouse_running_ && *mouse_running_;
}

Key ScriptedInput::name_to_key(const std::string& name) {
  if (name.empty()) return Key{};
  if (auto k = special_key(name)) return *k;
  return Key::chr(utf8_first(name));
}

}  // namespace corvalt::test
