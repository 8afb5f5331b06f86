#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/input_service.h"
#include "model/key_combo.h"

namespace corvalt {

// A side's modifier ("shift_l", "alt_gr") as the modifier itself ("shift",
// "alt"); any other name as it is.
std::string norm(const std::string& name);
std::string key_name(const Key& key);
// "Ctrl  +  Shift  +  F6"; names outside the display table are upper-cased
// with the full Unicode mapping ("ß" becomes "SS").
std::string format_hotkey(const KeyCombo& keys);
// "Mouse middle", "Mouse back", "Mouse forward", "Mouse button 10".
std::string format_hotkey_button(MouseButton button);

// The one global keyboard listener: fires the start/stop hotkey, captures key
// combinations and forwards keys to a recording. The constructor starts
// listening at once; when the input service cannot listen, listening_error()
// says why and the listener does nothing.
class HotkeyListener {
 public:
  using CaptureReceiver = std::function<void(const KeyCombo&)>;
  using KeyHook = std::function<void(const Key&)>;
  using ButtonReceiver = std::function<void(MouseButton)>;

  explicit HotkeyListener(InputService& input);
  ~HotkeyListener();
  // Listens anew on `input` (a service that has opened since): the hotkey,
  // a capture and the record hooks carry over. UI thread, never from inside
  // a handler.
  void listen(InputService& input);
  HotkeyListener(const HotkeyListener&) = delete;
  HotkeyListener& operator=(const HotkeyListener&) = delete;

  void set_hotkey(const KeyCombo& keys, std::function<void()> callback);
  // Called (on a listener thread) when the hotkey comes up after it fired:
  // the first release of one of its keys, or of its button. With the press
  // callback this is all that running while the hotkey is held needs.
  void set_release_callback(std::function<void()> on_release);
  // A mouse button (middle, back, forward and beyond) as the hotkey in place
  // of the keys; nothing gives the keys back. The user's presses and
  // releases of it fire like the keys'; the program's own synthesised clicks
  // never do. False, with buttons_error() saying why, when the input service
  // cannot listen to the mouse (Wayland): the button then never fires. Any
  // thread; the button listener is started here when it is needed.
  bool set_hotkey_button(std::optional<MouseButton> button);
  // multi: a combination capture (KeyCombo::captured); otherwise the
  // receiver gets the first non-modifier key alone. Escape pressed while no modifier is
  // held ends the capture without a result and calls on_cancelled (on the
  // listener thread). With `on_button`, a press of a button that can be the
  // hotkey also ends the capture and goes there instead (where the mouse
  // can be heard).
  void start_capture(CaptureReceiver on_captured, bool multi = false,
                     std::function<void()> on_cancelled = {}, ButtonReceiver on_button = {});
  void cancel_capture();
  // Stops the button listener when neither the hotkey nor a capture needs
  // it, so that pointer buttons wake nothing. UI thread; never from a
  // listener's callback.
  void drop_idle_button_listener();
  void set_record_hooks(KeyHook on_press = {}, KeyHook on_release = {});
  void stop();

  const std::optional<std::string>& listening_error() const { return listening_error_; }
  // Where listening failed: the input service's line for the window.
  const std::string& no_recording_note() const { return no_recording_note_; }
  std::optional<std::string> buttons_error() const;

 private:
  void on_press(const Key& key);
  void on_release(const Key& key);
  void on_button(MouseButton button, bool pressed, Point at);
  // Starts the button listener unless it runs; false when it cannot.
  bool ensure_button_listener();

  struct State;
  InputService& input_;
  std::unique_ptr<State> state_;
  std::optional<std::string> listening_error_;
  std::string no_recording_note_;
  std::unique_ptr<Listener> listener_;
  mutable std::mutex buttons_mu_;  // guards the two below
  std::unique_ptr<Listener> buttons_;
  std::optional<std::string> buttons_error_;
};

}  // namespace corvalt
