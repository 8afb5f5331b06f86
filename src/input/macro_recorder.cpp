#include "input/macro_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <utility>

#include "input/hotkey_listener.h"

namespace corvalt {
namespace {

// Last position after a start: the first move is then always recorded.
constexpr double kNoPosition = -9999;

using Clock = std::chrono::steady_clock;

// A server on this machine keeps its time in milliseconds of the monotonic
// clock that steady_clock reads. An event's time that is this recent by that
// clock is taken as such; otherwise the server's clock is unrelated and the
// first event's arrival anchors it.
constexpr std::int32_t kSameClockWindowMs = 10'000;

std::uint32_t steady_ms_wrapped(Clock::time_point t) {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(t.time_since_epoch()).count());
}

}  // namespace

MacroRecorder::MacroRecorder(InputService& input) : input_(input) {}

MacroRecorder::~MacroRecorder() {
  // The listener's handlers point at this object: end them before it goes.
  if (mouse_listener_) mouse_listener_->stop();
}

void MacroRecorder::start(std::optional<std::vector<std::string>> exclude_keys,
                          double move_threshold) {
  // A listener left from an earlier start would feed this recording twice.
  if (auto old = std::move(mouse_listener_)) old->stop();

  std::set<std::string> exclude;
  if (exclude_keys) exclude.insert(exclude_keys->begin(), exclude_keys->end());
  {
    // The key handlers read the exclude set under the lock, so it is written
    // under it too.
    std::lock_guard lock(lock_);
    exclude_keys_ = std::move(exclude);
    move_threshold_ = std::max(1.0, move_threshold);
    events_.clear();
    recording_ = true;
    start_ = Clock::now();
    anchored_ = false;
    mouse_time_.reset();
    last_x_ = kNoPosition;
    last_y_ = kNoPosition;
  }

  MouseHandlers handlers;
  handlers.on_move = [this](int x, int y) { on_move(x, y); };
  handlers.on_click = [this](int x, int y, MouseButton button, bool pressed) {
    on_click(x, y, button, pressed);
  };
  handlers.on_scroll = [this](int x, int y, int dx, int dy) { on_scroll(x, y, dx, dy); };
  handlers.on_event_time = [this](std::uint32_t server_ms) {
    std::lock_guard lock(lock_);
    mouse_time_ = server_ms;
  };
  try {
    mouse_listener_ = input_.listen_mouse(std::move(handlers));
  } catch (...) {
    std::lock_guard lock(lock_);
    recording_ = false;
    throw;
  }
}

EventList MacroRecorder::stop() {
  std::vector<Stamped> events;
  {
    std::lock_guard lock(lock_);
    recording_ = false;
    events = events_;
  }
  // Outside the lock: stopping joins the listener thread, whose handler may
  // be waiting for the lock.
  if (auto listener = std::move(mouse_listener_)) listener->stop();

  EventList out;
  out.reserve(events.size());
  std::int64_t previous = 0;
  for (auto& [at_ms, e] : events) {
    e.delay_ms = at_ms - previous;
    previous = at_ms;
    out.push_back(EventRecord::from_event(e));
  }
  return out;
}

bool MacroRecorder::recording() const {
  std::lock_guard lock(lock_);
  return recording_;
}

std::size_t MacroRecorder::event_count() const {
  std::lock_guard lock(lock_);
  return events_.size();
}

void MacroRecorder::on_key_press(const Key& key) {
  on_key(key, true);
}
void MacroRecorder::on_key_release(const Key& key) {
  on_key(key, false);
}

// Each handler decides, stamps and appends in one hold of the lock.
std::int64_t MacroRecorder::time_since_start(std::optional<std::uint32_t> server_time) {
  const auto now = Clock::now();
  const double arrived_ms = std::chrono::duration<double, std::milli>(now - start_).count();
  double at = arrived_ms;
  if (server_time) {
    if (!anchored_) {
      const auto age = static_cast<std::int32_t>(steady_ms_wrapped(now) - *server_time);
      if (age >= 0 && age < kSameClockWindowMs) {
        // The server's millisecond began this long before now's.
        const double into_ms = std::fmod(
            std::chrono::duration<double, std::milli>(now.time_since_epoch()).count(), 1.0);
        anchor_ms_ = arrived_ms - into_ms - age;
      } else {
        anchor_ms_ = arrived_ms;
      }
      anchor_server_ = *server_time;
      anchored_ = true;
    }
    // Measured from the last server time seen, so a wrap of the server's
    // 32-bit clock costs nothing.
    at = anchor_ms_ + static_cast<std::int32_t>(*server_time - anchor_server_);
    anchor_ms_ = at;
    anchor_server_ = *server_time;
  }
  return std::max<std::int64_t>(0, std::llround(at));
}

void MacroRecorder::append(std::int64_t at_ms, MacroEvent e) {
  auto pos = events_.end();
  while (pos != events_.begin() && std::prev(pos)->at_ms > at_ms) --pos;
  events_.insert(pos, Stamped{at_ms, std::move(e)});
}

void MacroRecorder::on_move(int x, int y) {
  std::lock_guard lock(lock_);
  if (!recording_) return;
  if (last_x_ != kNoPosition) {
    double dx = x - last_x_, dy = y - last_y_;
    double dist = std::sqrt(dx * dx + dy * dy);
    if (dist < move_threshold_) return;
  }
  MacroEvent e;
  e.kind = EventKind::Move;
  e.x = x;
  e.y = y;
  append(time_since_start(std::exchange(mouse_time_, std::nullopt)), std::move(e));
  last_x_ = x;
  last_y_ = y;
}

void MacroRecorder::on_click(int x, int y, MouseButton button, bool pressed) {
  std::lock_guard lock(lock_);
  if (!recording_) return;
  // A mouse button that is the hotkey is excluded by its word ("button8"),
  // as the hotkey's keys are by their names: the press that ends a
  // recording leaves no trace in it.
  if (exclude_keys_.count(name(button))) return;
  MacroEvent e;
  e.kind = EventKind::Click;
  e.x = x;
  e.y = y;
  e.button = button;
  e.pressed = pressed;
  append(time_since_start(std::exchange(mouse_time_, std::nullopt)), std::move(e));
  last_x_ = x;
  last_y_ = y;
}

void MacroRecorder::on_scroll(int x, int y, int dx, int dy) {
  std::lock_guard lock(lock_);
  if (!recording_) return;
  MacroEvent e;
  e.kind = EventKind::Scroll;
  e.x = x;
  e.y = y;
  e.dx = dx;
  e.dy = dy;
  append(time_since_start(std::exchange(mouse_time_, std::nullopt)), std::move(e));
}

void MacroRecorder::on_key(const Key& key, bool pressed) {
  const std::string name = key_name(key);
  if (name.empty()) return;
  std::lock_guard lock(lock_);
  if (!recording_) return;
  if (exclude_keys_.count(name) || exclude_keys_.count(norm(name))) return;
  MacroEvent e;
  e.kind = pressed ? EventKind::KeyPressed : EventKind::KeyReleased;
  e.key = name;
  append(time_since_start(key.server_time), std::move(e));
}

}  // namespace corvalt
