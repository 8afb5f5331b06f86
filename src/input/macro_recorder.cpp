#include "input/macro_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "input/hotkey_listener.h"

namespace corvalt {
namespace {

// Last position after a start: the first move is then always recorded.
constexpr double kNoPosition = -9999;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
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
    last_time_ = now_seconds();
    last_x_ = kNoPosition;
    last_y_ = kNoPosition;
  }

  MouseHandlers handlers;
  handlers.on_move = [this](int x, int y) { on_move(x, y); };
  handlers.on_click = [this](int x, int y, const std::string& button, bool pressed) {
    on_click(x, y, button, pressed);
  };
  handlers.on_scroll = [this](int x, int y, int dx, int dy) { on_scroll(x, y, dx, dy); };
  try {
    mouse_listener_ = input_.listen_mouse(std::move(handlers));
  } catch (...) {
    std::lock_guard lock(lock_);
    recording_ = false;
    throw;
  }
}

EventList MacroRecorder::stop() {
  std::vector<MacroEvent> events;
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
  for (const auto& e : events) out.push_back(EventRecord::from_event(e));
  return out;
}

bool MacroRecorder::recording() const {
  std::lock_guard lock(lock_);
  return recording_;
}

void MacroRecorder::on_key_press(const Key& key) {
  on_key(key, true);
}
void MacroRecorder::on_key_release(const Key& key) {
  on_key(key, false);
}

// Each handler decides, stamps and appends in one hold of the lock, so the
// list stays in time order and no delay is negative.
namespace {

void stamp_and_append(std::vector<MacroEvent>& events, double& last_time, MacroEvent e) {
  double now = now_seconds();
  e.delay_ms = static_cast<std::int64_t>((now - last_time) * 1000.0);
  last_time = now;
  events.push_back(std::move(e));
}

}  // namespace

void MacroRecorder::on_move(int x, int y) {
  std::lock_guard lock(lock_);
  if (!recording_) return;
  if (last_x_ != kNoPosition) {
    double dx = x - last_x_, dy = y - last_y_;
    double dist = std::sqrt(dx * dx + dy * dy);
    if (dist < move_threshold_) return;
  }
  MacroEvent e;
  e.type = "move";
  e.x = x;
  e.y = y;
  stamp_and_append(events_, last_time_, std::move(e));
  last_x_ = x;
  last_y_ = y;
}

void MacroRecorder::on_click(int x, int y, const std::string& button, bool pressed) {
  std::lock_guard lock(lock_);
  if (!recording_) return;
  MacroEvent e;
  e.type = "click";
  e.x = x;
  e.y = y;
  e.button = button;
  e.pressed = pressed;
  stamp_and_append(events_, last_time_, std::move(e));
  last_x_ = x;
  last_y_ = y;
}

void MacroRecorder::on_scroll(int x, int y, int dx, int dy) {
  std::lock_guard lock(lock_);
  if (!recording_) return;
  MacroEvent e;
  e.type = "scroll";
  e.x = x;
  e.y = y;
  e.dx = dx;
  e.dy = dy;
  stamp_and_append(events_, last_time_, std::move(e));
}

void MacroRecorder::on_key(const Key& key, bool pressed) {
  const std::string name = key_name(key);
  if (name.empty()) return;
  std::lock_guard lock(lock_);
  if (!recording_) return;
  if (exclude_keys_.count(name) || exclude_keys_.count(norm(name))) return;
  MacroEvent e;
  e.type = pressed ? "key_press" : "key_release";
  e.key = name;
  stamp_and_append(events_, last_time_, std::move(e));
}

}  // namespace corvalt
