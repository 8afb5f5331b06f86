#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/shared_events.h"
#include "input/input_service.h"
#include "model/event_record.h"
#include "model/key_combo.h"
#include "model/run_options.h"

namespace corvalt {

// The wiggle path of a shape: points relative to the origin.
std::vector<Point> wiggle_path(WiggleShape shape);

// What a click, key or wiggle run does. A count or a time limit only in
// their repeat modes; absent means no limit.
struct RunRequest {
  ActionKind action = ActionKind::Click;  // a macro action presses the key combination
  MouseButton mouse_button = MouseButton::Left;
  KeyCombo key_combo;
  std::int64_t interval_ms = 100;
  std::optional<std::int64_t> count;
  WiggleShape wiggle_shape = WiggleShape::Heart;
  std::optional<std::int64_t> duration_ms;

  // Click runs: presses per click, which follow each other within
  // `double_click_interval_ms` (the desktop's, passed in by the window); how
  // long each press lasts; and a point to click at instead of under the
  // pointer, which is put back where the user left it after each click.
  ClickType click_type = ClickType::Single;
  std::int64_t double_click_interval_ms = 400;
  std::int64_t hold_ms = 0;
  std::optional<Point> fixed_point{};
  // Each wait is the interval plus a whole number drawn uniformly from
  // -N..N (N at most the interval, never a wait below 0); 0 waits exactly.
  std::int64_t random_offset_ms = 0;
  // The generator's seed; absent draws a fresh one for each run.
  std::optional<std::uint64_t> seed{};
  // Ends the run, as one that reached its count, when the user moves the
  // pointer more than SAFETY_STOP_PX.
  bool safety_stop = false;
  // Click and key runs: the button (at the fixed point, if any) or the
  // combination is pressed once and held until the run stops by any means
  // or its time limit ends, then released. Interval, count, click type and
  // hold time do not apply.
  bool hold_until_stopped = false;
};

// How a macro playback repeats: `interval_ms` between passes; `exact`
// follows the recorded delays, otherwise each action waits its own delay or
// `action_delay_ms`.
struct PlayRequest {
  std::int64_t interval_ms = 0;
  std::optional<std::int64_t> count;
  std::optional<std::int64_t> duration_ms;
  bool exact = true;
  std::int64_t action_delay_ms = 0;
  // Every wait within a pass is divided by the speed; the repeat delay
  // between passes, which the user sets as such, is not.
  double speed = 1.0;
  bool safety_stop = false;
};

// The button a macro click plays: one of the main buttons as recorded, the
// left button for any other (an extra button, a word no button has).
MouseButton playable(std::optional<MouseButton> button);

// One wait of a run with a random offset: `interval_ms` plus a whole number
// drawn uniformly from -N..N, where N is `offset_ms` limited to the interval,
// so the wait is never below 0 and the mean stays the interval.
std::int64_t offset_wait_ms(std::int64_t interval_ms, std::int64_t offset_ms, std::mt19937_64& rng);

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

  // Does nothing while a run is in progress. `on_done` is called on the
  // worker when the run ends by itself (count, time limit, failure), never
  // after a stop.
  void start(RunRequest request, std::function<void()> on_done = {});

  // Plays event records back; does nothing while a run is in progress. The
  // worker holds the list until the run ends, and lets go of it there.
  void play_macro(SharedEvents events, PlayRequest request = {},
                  std::function<void()> on_done = {});
  void play_macro(EventList events, PlayRequest request = {}, std::function<void()> on_done = {});

  void stop();
  bool running() const;
  // Why the latest run ended by itself, when a failure ended it (a character
  // the input service cannot type, a display that went away); nothing after
  // a run that ended well or was stopped, or once another run has started.
  std::optional<std::string> failure() const;
  // After a stop: waits until no worker acts any more (its last event sent,
  // the keys it held released), at most `timeout_ms`; whether it got there.
  // A run in progress counts as acting.
  bool wait_idle(std::int64_t timeout_ms);

  // A key name to a key: the special key of that exact name, else the first
  // character of the name, else (empty name) the space key.
  static Key resolve_key(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvalt
