#include "input/hotkey_listener.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "input/named_keys.h"
#include "model/run_options.h"

namespace corvalt {

std::string norm(const std::string& name) {
  return normalised_key_name(name);
}

std::string key_name(const Key& key) {
  return key.name();
}

std::string format_hotkey_button(MouseButton button) {
  switch (static_cast<unsigned>(button)) {
    case 2:
      return "Mouse middle";
    case 8:
      return "Mouse back";
    case 9:
      return "Mouse forward";
    default:
      return "Mouse button " + std::to_string(static_cast<unsigned>(button));
  }
}

// Everything the UI thread and the listener thread share sits behind `mu`.
// `pressed` is the exception: only the listener thread touches it.
struct HotkeyListener::State {
  std::mutex mu;
  KeyCombo hotkey;
  std::function<void()> callback;
  std::function<void()> on_release;
  std::set<std::string> pressed;
  bool hotkey_held = false;
  // A button in place of the keys, and whether it is down after it fired.
  std::optional<MouseButton> button;
  bool button_held = false;
  ButtonReceiver capture_button;
  bool capturing = false;
  bool multi_capture = false;
  std::vector<std::string> capture_keys;  // normalised, in press order, no repeats
  CaptureReceiver capture_cb;
  std::function<void()> capture_cancelled;
  KeyHook record_on_press;
  KeyHook record_on_release;
};

namespace {

bool holds_modifier(const std::set<std::string>& held) {
  return std::any_of(held.begin(), held.end(),
                     [](const std::string& k) { return modifier_of(k).has_value(); });
}

}  // namespace

HotkeyListener::HotkeyListener(InputService& input)
    : input_(input), state_(std::make_unique<State>()) {
  listen(input);
}

void HotkeyListener::listen(InputService& input) {
  if (listener_) listener_->stop();
  listener_.reset();
  listening_error_.reset();
  no_recording_note_.clear();
  state_->pressed.clear();  // only the new listener's thread touches it from here on
  KeyboardHandlers handlers;
  handlers.on_press = [this](const Key& key) { on_press(key); };
  handlers.on_release = [this](const Key& key) { on_release(key); };
  try {
    listener_ = input.listen_keyboard(std::move(handlers));
  } catch (const InputError& e) {
    // Without global listening the window still works; it says why once.
    listening_error_ = e.what();
    no_recording_note_ = input.no_recording_note();
  }
}

HotkeyListener::~HotkeyListener() {
  stop();
}

void HotkeyListener::set_hotkey(const KeyCombo& keys, std::function<void()> callback) {
  std::lock_guard lock(state_->mu);
  state_->hotkey = keys;
  state_->callback = std::move(callback);
  state_->hotkey_held = false;
}

void HotkeyListener::set_release_callback(std::function<void()> on_release) {
  std::lock_guard lock(state_->mu);
  state_->on_release = std::move(on_release);
}

bool HotkeyListener::set_hotkey_button(std::optional<MouseButton> button) {
  {
    std::lock_guard lock(state_->mu);
    state_->button = button;
    state_->button_held = false;
    state_->hotkey_held = false;
  }
  return !button || ensure_button_listener();
}

bool HotkeyListener::ensure_button_listener() {
  std::lock_guard lock(buttons_mu_);
  if (buttons_) return true;
  MouseHandlers handlers;
  // Buttons only: without a move handler the service need not wake for
  // every pointer move.
  handlers.on_click = [this](int x, int y, MouseButton button, bool pressed) {
    on_button(button, pressed, {x, y});
  };
  try {
    buttons_ = input_.listen_mouse(std::move(handlers));
    buttons_error_.reset();
  } catch (const InputError& e) {
    buttons_error_ = e.what();
  }
  return buttons_ != nullptr;
}

void HotkeyListener::drop_idle_button_listener() {
  {
    std::lock_guard lock(state_->mu);
    if (state_->button || (state_->capturing && state_->capture_button)) return;
  }
  std::unique_ptr<Listener> idle;
  {
    std::lock_guard lock(buttons_mu_);
    idle = std::move(buttons_);
  }
  if (idle) idle->stop();
}

std::optional<std::string> HotkeyListener::buttons_error() const {
  std::lock_guard lock(buttons_mu_);
  return buttons_error_;
}

void HotkeyListener::start_capture(CaptureReceiver on_captured, bool multi,
                                   std::function<void()> on_cancelled, ButtonReceiver on_button) {
  // Where the mouse cannot be heard the capture takes keys alone.
  if (on_button && !ensure_button_listener()) on_button = nullptr;
  std::lock_guard lock(state_->mu);
  state_->capture_button = std::move(on_button);
  state_->capture_cb = std::move(on_captured);
  state_->capture_cancelled = std::move(on_cancelled);
  state_->capture_keys.clear();
  state_->multi_capture = multi;
  state_->capturing = true;
}

void HotkeyListener::cancel_capture() {
  CaptureReceiver dropped;
  std::function<void()> dropped_cancel;
  ButtonReceiver dropped_button;
  {
    std::lock_guard lock(state_->mu);
    state_->capturing = false;
    dropped = std::exchange(state_->capture_cb, nullptr);
    dropped_cancel = std::exchange(state_->capture_cancelled, nullptr);
    dropped_button = std::exchange(state_->capture_button, nullptr);
  }
  // `dropped` dies here, outside the lock, in case its captures do work on
  // destruction.
}

void HotkeyListener::set_record_hooks(KeyHook on_press, KeyHook on_release) {
  // Declared before the guard so that the old hooks die after it is released.
  KeyHook old_press, old_release;
  std::lock_guard lock(state_->mu);
  old_press = std::exchange(state_->record_on_press, std::move(on_press));
  old_release = std::exchange(state_->record_on_release, std::move(on_release));
}

void HotkeyListener::stop() {
  if (listener_) listener_->stop();
  std::unique_ptr<Listener> buttons;
  {
    std::lock_guard lock(buttons_mu_);
    buttons = std::move(buttons_);
  }
  if (buttons) buttons->stop();
}

void HotkeyListener::on_press(const Key& key) {
  State& s = *state_;
  const std::string name = norm(key_name(key));
  if (name.empty()) return;
  s.pressed.insert(name);

  KeyHook hook;
  {
    std::unique_lock lock(s.mu);
    if (s.capturing) {
      if (name == ESCAPE_KEY && !holds_modifier(s.pressed)) {
        // Escape alone backs out of the capture: nothing is captured, and
        // Escape never becomes a hotkey by accident. With a modifier held it
        // is captured like any other key.
        s.capturing = false;
        CaptureReceiver dropped = std::exchange(s.capture_cb, nullptr);
        auto cancelled = std::exchange(s.capture_cancelled, nullptr);
        ButtonReceiver dropped_button = std::exchange(s.capture_button, nullptr);
        lock.unlock();
        if (cancelled) cancelled();
        return;
      }
      if (s.multi_capture &&
          std::find(s.capture_keys.begin(), s.capture_keys.end(), name) == s.capture_keys.end())
        s.capture_keys.push_back(name);
      if (modifier_of(name)) return;  // modifiers alone never end a capture
      const KeyCombo result =
          s.multi_capture ? KeyCombo::captured(s.capture_keys) : KeyCombo(std::vector{name});
      s.capturing = false;
      CaptureReceiver receiver = std::exchange(s.capture_cb, nullptr);
      s.capture_cancelled = nullptr;
      ButtonReceiver dropped_button = std::exchange(s.capture_button, nullptr);
      lock.unlock();
      // The receiver may call set_hotkey on this very thread.
      if (receiver) receiver(result);
      return;
    }
    hook = s.record_on_press;
  }
  if (hook) hook(key);

  std::function<void()> fire;
  {
    std::lock_guard lock(s.mu);
    if (s.button || s.hotkey.empty() || !s.callback || s.hotkey_held) return;
    if (!s.hotkey.held_by(s.pressed)) return;
    s.hotkey_held = true;
    fire = s.callback;
  }
  fire();
}

void HotkeyListener::on_release(const Key& key) {
  State& s = *state_;
  const std::string name = norm(key_name(key));
  s.pressed.erase(name);

  KeyHook hook;
  std::function<void()> came_up;
  {
    std::lock_guard lock(s.mu);
    if (s.hotkey_held && s.hotkey.involves(name)) {
      s.hotkey_held = false;
      came_up = s.on_release;
    }
    if (!s.capturing) hook = s.record_on_release;
  }
  if (hook) hook(key);
  if (came_up) came_up();
}

void HotkeyListener::on_button(MouseButton button, bool pressed, Point at) {
  if (!can_be_hotkey(button)) return;
  // What a run or a playback clicks is the program's own, never the user's
  // hotkey.
  if (OwnInputLog* own = input_.own_input();
      own && own->heard_button(static_cast<int>(button), pressed, at))
    return;
  State& s = *state_;
  std::function<void()> call;
  {
    std::unique_lock lock(s.mu);
    if (pressed && s.capturing && s.capture_button) {
      s.capturing = false;
      ButtonReceiver receiver = std::exchange(s.capture_button, nullptr);
      CaptureReceiver dropped = std::exchange(s.capture_cb, nullptr);
      auto dropped_cancel = std::exchange(s.capture_cancelled, nullptr);
      lock.unlock();
      // The receiver may call set_hotkey_button on this very thread.
      receiver(button);
      return;
    }
    if (s.button != button) return;
    if (pressed && !s.button_held && s.callback) {
      s.button_held = true;
      call = s.callback;
    } else if (!pressed && s.button_held) {
      s.button_held = false;
      call = s.on_release;
    }
  }
  if (call) call();
}

}  // namespace corvalt
