#pragma once

#include <chrono>
#include <cstdint>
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
//
// Each event is placed on the recording's timeline by the X server's own time
// of the event where the listener reports it, so an event read late (a warped
// pointer move wakes no listener) still gets its true place; otherwise by when
// it arrived. Delays are whole milliseconds: the difference of the rounded
// times since the start, so rounding never adds up over a long recording.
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
  // Events taken so far by the recording under way.
  std::size_t event_count() const;

 private:
  void on_move(int x, int y);
  void on_click(int x, int y, MouseButton button, bool pressed);
  void on_scroll(int x, int y, int dx, int dy);
  void on_key(const Key& key, bool pressed);
  // The event's time since the start in whole milliseconds; lock held.
  std::int64_t time_since_start(std::optional<std::uint32_t> server_time);
  // Keeps the list in time order: the mouse and the key listener run on
  // threads of their own, so their events may arrive out of order.
  void append(std::int64_t at_ms, MacroEvent e);

  struct Stamped {
    std::int64_t at_ms;
    MacroEvent event;
  };

  InputService& input_;
  std::vector<Stamped> events_;
  bool recording_ = false;
  std::chrono::steady_clock::time_point start_;
  // The last server time seen and its place on the timeline (ms since start).
  bool anchored_ = false;
  std::uint32_t anchor_server_ = 0;
  double anchor_ms_ = 0;
  // The server time the mouse listener reported for the event it hands on next.
  std::optional<std::uint32_t> mouse_time_;
  double last_x_ = 0;
  double last_y_ = 0;
  std::set<std::string> exclude_keys_;
  double move_threshold_ = 5.0;
  std::unique_ptr<Listener> mouse_listener_;
  mutable std::mutex lock_;
};

}  // namespace corvalt
