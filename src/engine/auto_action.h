#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/input_service.h"
#include "model/event_record.h"

namespace corvalt {

// Mouse buttons by name; every lookup falls back to the left button.
MouseButton button_for(std::string_view name);
extern const std::vector<std::pair<std::string, MouseButton>> BUTTONS;

// The wiggle path of a shape: points relative to the origin.
std::vector<Point> wiggle_path(std::string_view shape);

// The action runner: one action (click, key combination, wiggle) or a macro
// playback, repeated on a worker thread under a repeat policy.
//
// Each run has its own stop state: a stopped worker never acts again and
// never takes a later run's completion callback, and every wait wakes at once
// on stop(). A failure of the input service during a run ends the run the way
// a run that reached its count ends (flag cleared, callback called). The
// destructor stops the run and joins the worker, so no worker outlives the
// runner or the input objects it owns.
class AutoAction {
 public:
  explicit AutoAction(InputService& input);
  ~AutoAction();
  AutoAction(const AutoAction&) = delete;
  AutoAction& operator=(const AutoAction&) = delete;

  // Does nothing while a run is in progress.
  void start(std::string action_type, std::string mouse_button, std::vector<std::string> key_combo,
             std::int64_t interval_ms, std::optional<std::int64_t> count = std::nullopt,
             std::function<void()> on_done = {}, std::string wiggle_shape = "heart",
             std::optional<std::int64_t> duration_ms = std::nullopt);

  // Plays event records back; does nothing while a run is in progress.
  void play_macro(EventList events, std::int64_t interval_ms = 0,
                  std::optional<std::int64_t> count = std::nullopt,
                  std::optional<std::int64_t> duration_ms = std::nullopt,
                  std::function<void()> on_done = {}, bool exact = true,
                  std::int64_t action_delay_ms = 0);

  void stop();
  bool running() const;

  // A key name to a key: the special key of that exact name, else the first
  // character of the name, else (empty name) the space key.
  static Key resolve_key(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvalt
