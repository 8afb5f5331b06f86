#pragma once

// Private to the engine: the runner's state, shared by the action loops
// (auto_action.cpp) and macro playback (macro_playback.cpp).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/auto_action.h"
#include "engine/clock_time.h"
#include "engine/safety_stop.h"

namespace corvalt {

// The stop state of one run. Each run has its own, so a worker that was
// stopped stays stopped even when the runner has started another run since.
class RunState {
 public:
  bool active() const { return !stopped_.load(std::memory_order_acquire); }

  void stop() {
    {
      std::lock_guard lk(m_);
      stopped_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
  }

  // Sleeps until `until` unless the run is stopped first; a stop wakes it at
  // once. The end of time (a wait too long for the clock) waits for the stop.
  // Returns whether the run is still active.
  bool wait_until(EngineClock::time_point until) {
    // A time already past (playback that is behind, or a delay of 0) needs
    // no lock and no sleep.
    if (until <= EngineClock::now()) return active();
    std::unique_lock lk(m_);
    auto stopped = [&] { return stopped_.load(std::memory_order_acquire); };
    if (until == EngineClock::time_point::max())
      cv_.wait(lk, stopped);
    else
      cv_.wait_until(lk, until, stopped);
    return !stopped_.load(std::memory_order_acquire);
  }

  // The run's safety stop, when it has one; set by its worker before the
  // first action and read only by that worker.
  std::shared_ptr<SafetyStop> safety;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> stopped_{false};
};

// The next due time of a paced loop: `step` after the previous due time, so
// that the small oversleep of every wait does not add up over a run. A worker
// that has fallen more than `slack` behind (a stall, a busy machine) restarts
// the schedule from now rather than catching up in a burst of actions.
inline EngineClock::time_point next_due(EngineClock::time_point prev_due,
                                        EngineClock::duration step, EngineClock::duration slack) {
  auto due = clock_add(prev_due, step);
  auto now = EngineClock::now();
  if (now - due > slack) due = now;
  return due;
}

struct AutoAction::Impl {
  explicit Impl(InputService& input);

  InputService& input;
  std::unique_ptr<SyntheticMouse> mouse;
  std::unique_ptr<SyntheticKeyboard> keyboard;
  // Serialises synthetic calls: a stopped worker may still be putting the
  // pointer back or releasing keys while the next run's worker starts.
  std::mutex io;

  // The running flag: set exactly while `current` holds a run (both change
  // under `m`), so a stale worker can never clear a later run's flag.
  std::atomic<bool> running{false};
  std::mutex m;  // guards current, on_done, failure and workers
  std::shared_ptr<RunState> current;
  std::function<void()> on_done;
  // Why the latest run ended by itself, when a failure ended it.
  std::optional<std::string> failure;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::list<Worker> workers;
  // The workers whose body has not returned yet. Shared with them: a worker
  // whose completion callback destroyed the runner still counts itself out.
  struct Live {
    std::mutex m;
    std::condition_variable cv;
    int workers = 0;
  };
  std::shared_ptr<Live> live = std::make_shared<Live>();

  // Starts `body` on a new worker thread as a new run with `done` as its
  // completion callback; does nothing while a run is in progress.
  void launch(std::function<void()> done,
              std::function<void(const std::shared_ptr<RunState>&)> body);
  void stop();
  // The end of a worker's run. If the run is still the current one it ended
  // by itself (count, deadline or failure): clear the flag, take the callback
  // in the same hold of the lock and call it. After a stop there is nothing.
  void finish(const std::shared_ptr<RunState>& run);
  // The end of a run that a failure (a key the input service cannot type,
  // a display that went away) cut short: as finish(), with the reason kept
  // for the window to show.
  void fail(const std::shared_ptr<RunState>& run, std::string reason);
  // The body of a worker: `act`, then its end, a failure included.
  template <typename Act>
  void run_body(const std::shared_ptr<RunState>& run, Act&& act) {
    try {
      act();
    } catch (const std::exception& e) {
      fail(run, e.what());
      return;
    } catch (...) {
      fail(run, "the input service failed");
      return;
    }
    finish(run);
  }
  // Stops the run and joins every worker.
  void shutdown();

  // Starts the global mouse listener of a run with the safety stop on; a
  // user's move then stops `run`. Throws InputError when it cannot listen;
  // nothing where the input service cannot tell its own moves from the user's.
  std::unique_ptr<Listener> watch_pointer(const std::shared_ptr<RunState>& run);
  // Puts the pointer at (x, y) as the run's own move. The caller holds `io`.
  void move_pointer(RunState& run, int x, int y);

  // Action runs.
  void loop(const std::shared_ptr<RunState>& run, const RunRequest& request);
  void wiggle_loop(const std::shared_ptr<RunState>& run, const RunRequest& request,
                   std::optional<EngineClock::time_point> deadline);
  // One click of a click run, with its presses, hold and fixed point.
  void click(RunState& run, const RunRequest& request);
  void press_combo(const std::vector<Key>& keys);
  // A press held until the run stops or `deadline` passes.
  void hold_until_stopped(const std::shared_ptr<RunState>& run, const RunRequest& request,
                          const std::vector<Key>& keys,
                          std::optional<EngineClock::time_point> deadline);

  // Macro playback.
  struct Held;
  void macro_loop(const std::shared_ptr<RunState>& run, const EventList& events,
                  const PlayRequest& request);
  void play_events(const std::shared_ptr<RunState>& run, const EventList& events, bool exact,
                   std::int64_t action_delay_ms, double speed, std::vector<Held>& held);
};

}  // namespace corvalt
