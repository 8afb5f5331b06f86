// Macro playback: plays event records back on the runner's worker thread.
//
// Two departures from a plain "sleep, then act" player, both deliberate:
//  - Every wait is measured from the time at which the previous action was
//    due, not from when it ended, so the small oversleep of each wait and the
//    time each action takes do not add up over a long macro: every event
//    still follows the previous one by its own delay and a pass stays on the
//    recorded timeline. The schedule restarts at the start of each pass (the
//    repeat delay counts from the end of the pass).
//  - When a playback ends for any reason (stop, count, time limit, failure of
//    the input service) it releases every key and mouse button it pressed and
//    did not release, in reverse order of pressing, so that a stop between a
//    recorded Ctrl press and its release does not leave Ctrl held down.
//
// Malformed records, which only a hand-edited macro file holds: an element
// that is not a JSON object plays nothing and waits nothing; an object with a
// field of the wrong type, or without "x"/"y" where its action needs them,
// waits as its kind says and then skips its action. The run goes on.

#include <algorithm>
#include <optional>

#include "engine/auto_action.h"
#include "engine/auto_action_impl.h"

namespace corvalt {

using std::chrono::milliseconds;

namespace {

// The wait before a release in fast playback.
constexpr std::int64_t kFastReleaseWaitMs = 30;
// How far playback may fall behind its schedule before it restarts the
// schedule from now instead of playing the missed stretch in a burst.
constexpr auto kPlaybackSlack = milliseconds(50);

}  // namespace

MouseButton playable(std::optional<MouseButton> button) {
  return button && is_main_button(*button) ? *button : MouseButton::Left;
}

// A key or mouse button that the playback pressed and has not released.
struct AutoAction::Impl::Held {
  bool is_key = false;
  Key key;
  MouseButton button = MouseButton::Left;
  bool operator==(const Held&) const = default;
};

void AutoAction::Impl::macro_loop(const std::shared_ptr<RunState>& run, const EventList& events,
                                  const PlayRequest& r) {
  std::optional<EngineClock::time_point> deadline;
  if (r.duration_ms) deadline = deadline_after(EngineClock::now(), *r.duration_ms);

  std::vector<Held> held;
  auto release_held = [&] {
    std::lock_guard lk(io);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      try {
        if (it->is_key)
          keyboard->release(it->key);
        else
          mouse->release(it->button);
      } catch (...) {
        // Release what still can be released.
      }
    }
    held.clear();
  };

  try {
    std::int64_t passes = 0;
    while (run->active()) {
      if (deadline && EngineClock::now() >= *deadline) break;
      play_events(run, events, r.exact, r.action_delay_ms, r.speed, held);
      ++passes;
      if (r.count && passes >= *r.count) break;
      if (run->active() && r.interval_ms > 0) {
        if (!run->wait_until(clock_after(EngineClock::now(), r.interval_ms))) break;
      }
    }
  } catch (...) {
    release_held();
    throw;
  }
  release_held();
}

void AutoAction::Impl::play_events(const std::shared_ptr<RunState>& run, const EventList& events,
                                   bool exact, std::int64_t action_delay_ms, double speed,
                                   std::vector<Held>& held) {
  bool first_action = true;
  auto due = EngineClock::now();
  std::optional<Point> last_set;  // where this pass last put the pointer
  const bool reads_position = mouse->reads_position();

  auto note_press = [&](Held h) {
    if (std::find(held.begin(), held.end(), h) == held.end()) held.push_back(std::move(h));
  };
  auto note_release = [&](const Held& h) {
    held.erase(std::remove(held.begin(), held.end(), h), held.end());
  };

  for (const auto& record : events) {
    if (!run->active()) return;
    if (!record) continue;
    const EventFields& f = record->fields();
    if (!f.is_object) continue;

    const bool is_click = f.kind == EventKind::Click;
    const bool is_release = (is_click && !f.pressed) || f.kind == EventKind::KeyReleased;
    if (!exact && f.kind == EventKind::Move) continue;

    std::int64_t wait_ms;
    if (exact) {
      wait_ms = f.delay_ms;
    } else if (is_release) {
      wait_ms = kFastReleaseWaitMs;
    } else {
      // Action events and events of unknown kinds. The per-event delay is
      // read anew at every turn: the UI thread may change it while we play.
      if (first_action) {
        wait_ms = 0;
      } else {
        std::int64_t own = record->fast_delay_ms();
        wait_ms = own >= 0 ? own : action_delay_ms;
      }
      first_action = false;
    }
    due = next_due(due, clock_duration_at_speed(std::max<std::int64_t>(0, wait_ms), speed),
                   kPlaybackSlack);
    if (!run->wait_until(due)) return;

    if (!f.well_typed) continue;
    const bool has_xy = f.x.has_value() && f.y.has_value();
    std::lock_guard lk(io);
    // A motion to where the pointer already is reaches applications as a
    // motion event all the same: it is sent only when the pointer is
    // elsewhere. Only the first target of a pass and a target where it last
    // put the pointer need the round trip that asks (the user may have moved
    // it since); any other target is a move. Where the pointer cannot be
    // read (Wayland) every target is a move.
    auto move_to = [&](int x, int y) {
      const Point target{x, y};
      const bool maybe_there = !last_set || *last_set == target;
      if (!(maybe_there && reads_position && mouse->position() == target)) move_pointer(*run, x, y);
      last_set = target;
    };
    if (f.kind == EventKind::Move) {
      if (has_xy) move_to(*f.x, *f.y);
    } else if (is_click) {
      const bool moves = f.pressed || exact;
      if (moves && !has_xy) continue;
      const Held h{false, Key{}, playable(f.button)};
      if (moves) move_to(*f.x, *f.y);
      if (f.pressed) {
        mouse->press(h.button);
        note_press(h);
      } else {
        mouse->release(h.button);
        note_release(h);
      }
    } else if (f.kind == EventKind::Scroll) {
      if (!has_xy) continue;
      move_to(*f.x, *f.y);
      mouse->scroll(f.dx, f.dy);
    } else if (f.kind == EventKind::KeyPressed) {
      const Held h{true, AutoAction::resolve_key(f.key), MouseButton::Left};
      keyboard->press(h.key);
      note_press(h);
    } else if (f.kind == EventKind::KeyReleased) {
      const Held h{true, AutoAction::resolve_key(f.key), MouseButton::Left};
      keyboard->release(h.key);
      note_release(h);
    }
  }
}

void AutoAction::play_macro(EventList events, PlayRequest r, std::function<void()> on_done) {
  play_macro(std::make_shared<const EventList>(std::move(events)), r, std::move(on_done));
}

void AutoAction::play_macro(SharedEvents events, PlayRequest r, std::function<void()> on_done) {
  if (!events) events = no_events();
  Impl* impl = impl_.get();
  impl->launch(std::move(on_done),
               [impl, events = std::move(events), r](const std::shared_ptr<RunState>& run) {
                 impl->run_body(run, [&] {
                   std::unique_ptr<Listener> watch;
                   if (r.safety_stop) watch = impl->watch_pointer(run);
                   impl->macro_loop(run, *events, r);
                 });
               });
}

}  // namespace corvalt
