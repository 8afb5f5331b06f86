#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "input/input_service.h"

namespace corvalt::portal {

class SeatKeymap;

// Where a session's relative moves put the pointer, for a session that can
// neither read the pointer nor place it absolutely: a move to a point first
// pushes the pointer into the bottom-right corner of the monitors, a known
// place, and moves from there; later moves go from the last point, until
// forget() (the user may have moved it since). Not thread-safe.
class RelativePointer {
 public:
  // `move` sends one relative motion.
  explicit RelativePointer(std::function<void(double dx, double dy)> move)
      : move_(std::move(move)) {}

  void move_by(int dx, int dy);
  // Throws InputError when the compositor reports no monitor.
  void move_to(int x, int y, SeatKeymap& seat);
  void forget() { at_.reset(); }

 private:
  std::function<void(double, double)> move_;
  std::optional<Point> at_;
};

}  // namespace corvalt::portal
