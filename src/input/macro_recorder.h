#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/input_service.h"
#include "model/event_record.h"

namespace corvalt {

// Records mouse activity (its own global mouse listener, only while
// recording) and key events (through on_key_press/on_key_release, fed by the
// hotkey listener's record hooks) as macro events.
class MacroRecorder {
 public:
  explicit MacroRecorder(InputService& input);
  ~MacroRecorder();
  MacroRecorder(const MacroRecorder&) = delete;
  MacroRecorder& operator=(const MacroRecorder&) = delete;

  // Throws InputError when the mouse listener cannot start; no recording
  // runs then.
  void start(std::optional<std::vector<std::string>> exclude_keys = std::nullopt,
             double move_threshold = 5.0);
  // Fresh records of the latest recording, each call.
  EventList stop();
  void on_key_press(const Key& key);
  void on_key_release(const Key& key);
  bool recording() const;

 private:
  void _on_move(int x, int y);
  void _on_click(int x, int y, const std::string& button, bool pressed);
  void _on_scroll(int x, int y, int dx, int dy);
  void _on_key(const Key& key, bool pressed);

  InputService& input_;
  std::vector<MacroEvent> _events;
  bool _recording = false;
  double _last_time = 0;
  double _last_x = 0;
  double _last_y = 0;
  std::set<std::string> _exclude_keys;
  double _move_threshold = 5.0;
  std::unique_ptr<Listener> _mouse_listener;
  mutable std::mutex _lock;
};

}  // namespace corvalt
