#include "input/own_input.h"

#include <algorithm>

namespace corvalt {

namespace {

// A run that clicks every millisecond somewhere else notes a few thousand
// events within the window; beyond this many the oldest go first.
constexpr std::size_t kLimit = 16384;

}  // namespace

void OwnInputLog::note_button(int button, bool pressed, Point at, Clock::time_point when) {
  note({pressed ? Kind::Press : Kind::Release, button, at, when});
}

void OwnInputLog::note_button_anywhere(int button, bool pressed, Clock::time_point when) {
  note({pressed ? Kind::Press : Kind::Release, button, {}, when, true});
}

void OwnInputLog::note_move(Point at, Clock::time_point when) {
  note({Kind::Move, 0, at, when});
}

void OwnInputLog::note_key(int code, bool pressed, Clock::time_point when) {
  note({pressed ? Kind::KeyDown : Kind::KeyUp, code, {}, when});
}

bool OwnInputLog::take_button(int button, bool pressed, Point at, Clock::time_point now) {
  return take({pressed ? Kind::Press : Kind::Release, button, at, now});
}

bool OwnInputLog::take_move(Point at, Clock::time_point now) {
  return take({Kind::Move, 0, at, now});
}

bool OwnInputLog::take_key(int code, bool pressed, Clock::time_point now) {
  return take({pressed ? Kind::KeyDown : Kind::KeyUp, code, {}, now});
}

bool OwnInputLog::heard_button(int button, bool pressed, Point at, Clock::time_point now) {
  return match({pressed ? Kind::Press : Kind::Release, button, at, now}, &Entry::heard);
}

std::size_t OwnInputLog::size(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(),
                    [&](const Entry& e) { return !e.taken && now - e.when <= kWindow; }));
}

void OwnInputLog::note(const Entry& entry) {
  std::lock_guard lock(mutex_);
  forget_expired_locked(entry.when);
  if (entries_.size() >= kLimit) entries_.pop_front();
  entries_.push_back(entry);
}

bool OwnInputLog::match(const Entry& wanted, bool Entry::*mark) {
  std::lock_guard lock(mutex_);
  forget_expired_locked(wanted.when);
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return !(e.*mark) && e.kind == wanted.kind && e.code == wanted.code &&
           (e.anywhere || e.at == wanted.at) && e.when <= wanted.when;
  });
  if (it == entries_.end()) return false;
  (*it).*mark = true;
  return true;
}

void OwnInputLog::forget_expired_locked(Clock::time_point now) {
  while (!entries_.empty() && now - entries_.front().when > kWindow) entries_.pop_front();
}

}  // namespace corvalt
