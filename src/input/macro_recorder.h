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
  void on_move(int x, int y);
  void on_click(int x, int y, const std::string& button, bool pressed);
  void on_scroll(int x, int y, int dx, int dy);
  void on_key(const Key& key, bool pressed);

  InputService& input_;
  std::vector<MacroEvent> events_;
  bool recording_ = false;
  double last_time_ = 0;
  double last_x_ = 0;
  double last_y_ = 0;
  std::set<std::string> exclude_keys_;
  double move_threshold_ = 5.0;
  std::unique_ptr<Listener> mouse_listener_;
  mutable std::mutex lock_;
};

}  // namespace corvalt
