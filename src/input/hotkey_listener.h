#pragma once

#include <functional>
#include <map>
#include <memory>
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

// The one global keyboard listener: fires the start/stop hotkey, captures key
// combinations and forwards keys to a recording. The constructor starts
// listening at once; when the input service cannot listen, listening_error()
// says why and the listener does nothing.
class HotkeyListener {
 public:
  using CaptureReceiver = std::function<void(const KeyCombo&)>;
  using KeyHook = std::function<void(const Key&)>;

  explicit HotkeyListener(InputService& input);
  ~HotkeyListener();
  // Listens anew on `input` (a service that has opened since): the hotkey,
  // a capture and the record hooks carry over. UI thread, never from inside
  // a handler.
  void listen(InputService& input);
  HotkeyListener(const HotkeyListener&) = delete;
  HotkeyListener& operator=(const HotkeyListener&) = delete;

  void set_hotkey(const KeyCombo& keys, std::function<void()> callback);
  // multi: a combination capture (KeyCombo::captured); otherwise the
  // receiver gets the first non-modifier key alone. Escape pressed while no modifier is
  // held ends the capture without a result and calls on_cancelled (on the
  // listener thread).
  void start_capture(CaptureReceiver on_captured, bool multi = false,
                     std::function<void()> on_cancelled = {});
  void cancel_capture();
  void set_record_hooks(KeyHook on_press = {}, KeyHook on_release = {});
  void stop();

  const std::optional<std::string>& listening_error() const { return listening_error_; }
  // Where listening failed: the input service's line for the window.
  const std::string& no_recording_note() const { return no_recording_note_; }

 private:
  void on_press(const Key& key);
  void on_release(const Key& key);

  struct State;
  std::unique_ptr<State> state_;
  std::optional<std::string> listening_error_;
  std::string no_recording_note_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace corvalt
