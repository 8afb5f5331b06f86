#pragma once

// Private to the engine: tells the user's pointer moves from the run's own.
//
// The global mouse listener reports every pointer move, the run's included.
// The rule: the anchor is where the pointer was when the run began, and
// afterwards wherever the run itself last put it. Each position the run puts
// the pointer at is noted (as the server reports it back, so a position
// clamped at a screen edge still matches) before the listener can report it;
// a reported move to a noted position is the run's own and becomes the
// anchor. Any other reported move is the user's, and one that lies more than
// SAFETY_STOP_PX from the anchor trips the stop. A slow drag therefore trips
// it once it has gone that far in all, however small its steps.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "input/input_service.h"

namespace corvalt {

class SafetyStop {
 public:
  // `trip` is called once, on the listener's thread, with no lock held.
  SafetyStop(Point start, std::function<void()> trip);

  // Moves the pointer through `move`, which returns where the pointer now
  // is. Reports of the move wait until it has been noted, so the listener
  // never takes the run's own move for the user's.
  template <typename Move>
  void own_move(Move&& move) {
    std::lock_guard lk(m_);
    note_locked(move());
  }

  // A move that the global mouse listener reported.
  void reported(Point p);

  bool tripped() const;

  // After a trip, with the pointer at `now`: where the user put it, when a
  // move of the run's own came after theirs and took it away (the worker
  // learns of the trip only at its next step); nothing when it is still
  // where the user has it.
  std::optional<Point> user_place(Point now) const;

 private:
  void note_locked(Point p);

  mutable std::mutex m_;
  Point anchor_;
  // Positions the run has put the pointer at that the listener has not yet
  // reported, oldest first; a few at most unless reports are lost.
  std::deque<Point> pending_;
  bool tripped_ = false;
  Point tripped_at_;  // the user's move that tripped it
  std::function<void()> trip_;
};

}  // namespace corvalt
