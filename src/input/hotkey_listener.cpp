#include "input/hotkey_listener.h"

#include <QString>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "input/named_keys.h"

namespace corvalt {
namespace {

// The texts of keys shown by a word of their own.
const std::vector<std::pair<std::string_view, std::string_view>> kKeyTexts = {
    {"ctrl", "Ctrl"},   {"shift", "Shift"},  {"alt", "Alt"}, {"cmd", "Cmd"},
    {"space", "Space"}, {"enter", "Enter"},  {"tab", "Tab"}, {"backspace", "Bksp"},
    {"delete", "Del"},  {ESCAPE_KEY, "Esc"},
};

}  // namespace

std::string norm(const std::string& name) {
  return normalised_key_name(name);
}

std::string key_name(const Key& key) {
  return key.name();
}

std::string format_hotkey(const KeyCombo& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += "  +  ";
    const std::string& name = keys.names()[i];
    auto it = std::find_if(kKeyTexts.begin(), kKeyTexts.end(),
                           [&](const auto& row) { return row.first == name; });
    if (it != kKeyTexts.end())
      out += std::string(it->second);
    else
      out += QString::fromStdString(name).toUpper().toStdString();
  }
  return out;
}

// Everything the UI thread and the listener thread share sits behind `mu`.
// `pressed` is the exception: only the listener thread touches it.
struct HotkeyListener::State {
  std::mutex mu;
  KeyCombo hotkey;
  std::function<void()> callback;
  std::set<std::string> pressed;
  bool hotkey_held = false;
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

HotkeyListener::HotkeyListener(InputService& input) : state_(std::make_unique<State>()) {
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

void HotkeyListener::start_capture(CaptureReceiver on_captured, bool multi,
                                   std::function<void()> on_cancelled) {
  std::lock_guard lock(state_->mu);
  state_->capture_cb = std::move(on_captured);
  state_->capture_cancelled = std::move(on_cancelled);
  state_->capture_keys.clear();
  state_->multi_capture = multi;
  state_->capturing = true;
}

void HotkeyListener::cancel_capture() {
  CaptureReceiver dropped;
  std::function<void()> dropped_cancel;
  {
    std::lock_guard lock(state_->mu);
    state_->capturing = false;
    dropped = std::exchange(state_->capture_cb, nullptr);
    dropped_cancel = std::exchange(state_->capture_cancelled, nullptr);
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
    if (s.hotkey.empty() || !s.callback || s.hotkey_held) return;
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
  {
    std::lock_guard lock(s.mu);
    if (s.hotkey_held && s.hotkey.involves(name)) s.hotkey_held = false;
    if (!s.capturing) hook = s.record_on_release;
  }
  if (hook) hook(key);
}

}  // namespace corvalt
