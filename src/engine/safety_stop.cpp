#include "engine/safety_stop.h"

#include <algorithm>
#include <cstdint>

#include "model/run_options.h"

namespace corvalt {
namespace {

// The pending list stays this short even when the server reports no move
// (the pointer was already there) or a report is lost.
constexpr std::size_t kMaxPending = 64;

bool far_apart(Point a, Point b) {
  const std::int64_t dx = a.x - b.x;
  const std::int64_t dy = a.y - b.y;
  return dx * dx + dy * dy > std::int64_t{SAFETY_STOP_PX} * SAFETY_STOP_PX;
}

}  // namespace

SafetyStop::SafetyStop(Point start, std::function<void()> trip)
    : anchor_(start), trip_(std::move(trip)) {}

void SafetyStop::note_locked(Point p) {
  pending_.push_back(p);
  if (pending_.size() > kMaxPending) pending_.pop_front();
}

void SafetyStop::reported(Point p) {
  std::function<void()> trip;
  {
    std::lock_guard lk(m_);
    if (tripped_) return;
    auto own = std::find(pending_.begin(), pending_.end(), p);
    if (own != pending_.end()) {
      // Reports arrive in order: anything noted before this one that was not
      // reported never will be.
      pending_.erase(pending_.begin(), own + 1);
      anchor_ = p;
      return;
    }
    if (!far_apart(p, anchor_)) return;
    tripped_ = true;
    tripped_at_ = p;
    trip = std::move(trip_);
  }
  if (trip) trip();
}

bool SafetyStop::tripped() const {
  std::lock_guard lk(m_);
  return tripped_;
}

}  // namespace corvalt

namespace corvalt {

std::optional<Point> SafetyStop::user_place(Point now) const {
  std::lock_guard lk(m_);
  if (!tripped_ || now == tripped_at_) return std::nullopt;
  const Point last_put = pending_.empty() ? anchor_ : pending_.back();
  if (now != last_put) return std::nullopt;
  return tripped_at_;
}

}  // namespace corvalt
