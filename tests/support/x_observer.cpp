#include "support/x_observer.h"

#include <X11/X.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "input/key.h"
#include "input/x11/x11_record.h"
#include "input/xkb/keysyms.h"

namespace corvalt::test {

struct XObserver::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Events events;
};

namespace {

XObserver::Events filtered(const XObserver::Events& all, bool (ObservedEvent::*pred)() const) {
  XObserver::Events out;
  for (const auto& e : all)
    if ((e.*pred)()) out.push_back(e);
  return out;
}

bool is_motion(const ObservedEvent& e) {
  return e.kind == ObservedEvent::Kind::Motion;
}

std::size_t count_if(const XObserver::Events& all, bool (ObservedEvent::*pred)() const) {
  std::size_t n = 0;
  for (const auto& e : all) n += (e.*pred)() ? 1 : 0;
  return n;
}

}  // namespace

XObserver::XObserver(const std::string& display) : state_(std::make_shared<State>()) {
  auto state = state_;
  loop_ = std::make_unique<corvalt::x11::RecordLoop>(
      display, KeyPress, MotionNotify, [state](const corvalt::x11::RecordedEvent& r) {
        ObservedEvent e;
        e.at = std::chrono::steady_clock::now();
        e.server_time = r.server_time;
        switch (r.type) {
          case KeyPress:
            e.kind = ObservedEvent::Kind::KeyDown;
            break;
          case KeyRelease:
            e.kind = ObservedEvent::Kind::KeyUp;
            break;
          case ButtonPress:
            e.kind = ObservedEvent::Kind::ButtonDown;
            break;
          case ButtonRelease:
            e.kind = ObservedEvent::Kind::ButtonUp;
            break;
          default:
            e.kind = ObservedEvent::Kind::Motion;
            break;
        }
        e.state = r.state;
        e.x = r.root_x;
        e.y = r.root_y;
        if (e.is_key()) {
          e.keycode = r.detail;
          e.keysym = r.keysym;
          e.character = corvalt::xkb::keysym_to_char(r.keysym);
        } else if (e.is_button()) {
          e.button = static_cast<int>(r.detail);
        }
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          state->events.push_back(e);
        }
        state->changed.notify_all();
      });
}

XObserver::~XObserver() {
  loop_->stop();
}

XObserver::Events XObserver::events() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->events;
}

XObserver::Events XObserver::keys() const {
  return filtered(events(), &ObservedEvent::is_key);
}

XObserver::Events XObserver::buttons() const {
  return filtered(events(), &ObservedEvent::is_button);
}

XObserver::Events XObserver::motions() const {
  Events out;
  for (const auto& e : events())
    if (is_motion(e)) out.push_back(e);
  return out;
}

void XObserver::clear() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->events.clear();
}

bool XObserver::wait_for(const std::function<bool(const Events&)>& done,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return done(state_->events); });
}

bool XObserver::wait_for_count(std::size_t n, std::chrono::milliseconds timeout) const {
  return wait_for([n](const Events& all) { return all.size() >= n; }, timeout);
}

bool XObserver::wait_for_keys(std::size_t n, std::chrono::milliseconds timeout) const {
  return wait_for([n](const Events& all) { return count_if(all, &ObservedEvent::is_key) >= n; },
                  timeout);
}

bool XObserver::wait_for_buttons(std::size_t n, std::chrono::milliseconds timeout) const {
  return wait_for([n](const Events& all) { return count_if(all, &ObservedEvent::is_button) >= n; },
                  timeout);
}

std::string describe(const ObservedEvent& e) {
  static const char* names[] = {"KeyDown", "KeyUp", "ButtonDown", "ButtonUp", "Motion"};
  char buf[160];
  const char* kind = names[static_cast<int>(e.kind)];
  if (e.is_key()) {
    std::string ch = e.character ? " '" + corvalt::utf8_encode(e.character) + "'" : "";
    std::snprintf(buf, sizeof buf, "%s keysym 0x%lx%s (keycode %u, state 0x%x)", kind, e.keysym,
                  ch.c_str(), e.keycode, e.state);
  } else if (e.is_button()) {
    std::snprintf(buf, sizeof buf, "%s %d at %d,%d (state 0x%x)", kind, e.button, e.x, e.y,
                  e.state);
  } else {
    std::snprintf(buf, sizeof buf, "%s to %d,%d", kind, e.x, e.y);
  }
  return buf;
}

std::string describe(const std::vector<ObservedEvent>& events) {
  std::string out;
  for (const auto& e : events) out += describe(e) + "\n";
  return out;
}

}  // namespace corvalt::test
