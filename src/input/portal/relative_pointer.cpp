#include "input/portal/relative_pointer.h"

#include "input/portal/seat_keymap.h"

namespace corvalt::portal {

namespace {

// Far enough to reach the corner of any monitor layout.
constexpr double kToCorner = 100000;

}  // namespace

void RelativePointer::move_by(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  move_(dx, dy);
  if (at_) *at_ = Point{at_->x + dx, at_->y + dy};
}

void RelativePointer::move_to(int x, int y, SeatKeymap& seat) {
  if (!at_) {
    seat.refresh();
    const auto corner = seat.bottom_right();
    if (!corner) throw InputError("the compositor reports no monitor");
    // One edge at a time: a slanted push stops where it meets the first.
    move_(kToCorner, 0);
    move_(0, kToCorner);
    at_ = Point{corner->x, corner->y};
  }
  if (x == at_->x && y == at_->y) return;
  move_(x - at_->x, y - at_->y);
  at_ = Point{x, y};
}

}  // namespace corvalt::portal
