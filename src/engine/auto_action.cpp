#include "engine/auto_action.h"

#include <algorithm>

#include "engine/auto_action_impl.h"
#include "input/named_keys.h"

namespace corvalt {

AutoAction::Impl::Impl(InputService& input)
    : mouse(input.create_mouse()), keyboard(input.create_keyboard()) {}

void AutoAction::Impl::launch(std::function<void()> done,
                              std::function<void(const std::shared_ptr<RunState>&)> body) {
  std::lock_guard lk(m);
  if (running.load()) return;
  // Workers that have ended are joined here, so the list stays short.
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
  auto run = std::make_shared<RunState>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  current = run;
  on_done = std::move(done);
  running.store(true);
  {
    std::lock_guard live_lk(live->m);
    ++live->workers;
  }
  try {
    std::thread t([this, run, finished, live = live, body = std::move(body)] {
      body(run);
      finished->store(true);
      {
        std::lock_guard lk(live->m);
        --live->workers;
      }
      live->cv.notify_all();
    });
    workers.push_back({std::move(t), finished});
  } catch (...) {
    {
      std::lock_guard live_lk(live->m);
      --live->workers;
    }
    current.reset();
    on_done = nullptr;
    running.store(false);
    throw;
  }
}

void AutoAction::Impl::stop() {
  std::function<void()> dropped;
  {
    std::lock_guard lk(m);
    if (current) current->stop();
    current.reset();
    running.store(false);
    dropped = std::move(on_done);
    on_done = nullptr;
  }
  // `dropped` is destroyed here, outside the lock.
}

void AutoAction::Impl::finish(const std::shared_ptr<RunState>& run) {
  std::function<void()> done;
  {
    std::lock_guard lk(m);
    if (current != run) return;
    current.reset();
    running.store(false);
    done = std::move(on_done);
    on_done = nullptr;
  }
  if (done) done();
}

void AutoAction::Impl::shutdown() {
  stop();
  std::list<Worker> all;
  {
    std::lock_guard lk(m);
    all.swap(workers);
  }
  for (auto& w : all) {
    // A completion callback that destroys the runner runs on the worker itself.
    if (w.thread.get_id() == std::this_thread::get_id())
      w.thread.detach();
    else
      w.thread.join();
  }
}

void AutoAction::Impl::loop(const std::shared_ptr<RunState>& run, const RunRequest& request) {
  const auto interval = clock_duration(std::max<std::int64_t>(0, request.interval_ms));
  const std::optional<std::int64_t> count = request.count;
  std::optional<EngineClock::time_point> deadline;
  if (request.duration_ms) deadline = deadline_after(EngineClock::now(), *request.duration_ms);

  if (request.action == ActionKind::Wiggle) {
    wiggle_loop(run, request.wiggle_shape, interval, count, deadline);
    return;
  }

  const MouseButton button = request.mouse_button;
  std::vector<Key> keys;
  for (const auto& name : request.key_combo) keys.push_back(AutoAction::resolve_key(name));
  // An empty combination can only come from a hand-edited settings file; it
  // presses the space key, as an empty key name does.
  if (keys.empty()) keys.push_back(AutoAction::resolve_key(""));
  const bool click = request.action == ActionKind::Click;

  std::int64_t done = 0;
  auto due = EngineClock::now();
  while (run->active()) {
    if (deadline && EngineClock::now() >= *deadline) return;
    {
      std::lock_guard lk(io);
      if (click)
        mouse->click(button);
      else
        press_combo(keys);
    }
    ++done;
    if (count && done >= *count) return;
    if (interval.count() > 0) {
      // Paced against absolute due times so that a 1 ms run keeps close to
      // 1000 actions a second; a stop wakes the wait at once.
      due = next_due(due, interval, interval);
      if (!run->wait_until(due)) return;
    }
  }
}

void AutoAction::Impl::wiggle_loop(const std::shared_ptr<RunState>& run, const std::string& shape,
                                   EngineClock::duration interval,
                                   std::optional<std::int64_t> count,
                                   std::optional<EngineClock::time_point> deadline) {
  // Where the pointer cannot be read (Wayland) the wiggle moves relatively:
  // `at` is the sum of its moves, and going back undoes that sum.
  bool absolute;
  Point origin, at;
  {
    std::lock_guard lk(io);
    absolute = mouse->reads_position();
    if (absolute) origin = mouse->position();
  }
  auto go_to = [&](Point offset) {
    if (absolute) {
      mouse->set_position(origin.x + offset.x, origin.y + offset.y);
    } else {
      mouse->move_by(offset.x - at.x, offset.y - at.y);
      at = offset;
    }
  };
  const std::vector<Point> path = wiggle_path(shape);
  auto back_to_origin = [&] {
    try {
      std::lock_guard lk(io);
      go_to(Point{0, 0});
    } catch (...) {
      // The run ends all the same.
    }
  };
  try {
    std::size_t step = 0;
    std::int64_t passes = 0;
    auto due = EngineClock::now();
    while (run->active()) {
      if (deadline && EngineClock::now() >= *deadline) break;
      {
        std::lock_guard lk(io);
        go_to(path[step]);
      }
      if (++step == path.size()) {
        step = 0;
        ++passes;
        if (count && passes >= *count) break;
      }
      if (interval.count() > 0) {
        due = next_due(due, interval, interval);
        if (!run->wait_until(due)) break;
      }
    }
  } catch (...) {
    back_to_origin();
    throw;
  }
  back_to_origin();
}

void AutoAction::Impl::press_combo(const std::vector<Key>& keys) {
  const Key& trigger = keys.back();
  std::size_t pressed = 0;  // modifiers pressed so far
  try {
    for (; pressed + 1 < keys.size(); ++pressed) keyboard->press(keys[pressed]);
    keyboard->press(trigger);
    keyboard->release(trigger);
  } catch (...) {
    // Leave no modifier held behind a failed combination, as far as the
    // input service still lets us.
    while (pressed > 0) {
      try {
        keyboard->release(keys[--pressed]);
      } catch (...) {
      }
    }
    throw;
  }
  while (pressed > 0) keyboard->release(keys[--pressed]);
}

AutoAction::AutoAction(InputService& input) : impl_(std::make_unique<Impl>(input)) {}

AutoAction::~AutoAction() {
  impl_->shutdown();
}

void AutoAction::start(RunRequest request, std::function<void()> on_done) {
  Impl* impl = impl_.get();
  impl->launch(std::move(on_done),
               [impl, request = std::move(request)](const std::shared_ptr<RunState>& run) {
                 try {
                   impl->loop(run, request);
                 } catch (...) {
                   // A failure of the input service (e.g. the display went away) ends
                   // the run the way a run that reached its count ends.
                 }
                 impl->finish(run);
               });
}

void AutoAction::stop() {
  impl_->stop();
}

bool AutoAction::wait_idle(std::int64_t timeout_ms) {
  const auto live = impl_->live;
  std::unique_lock lk(live->m);
  return live->cv.wait_for(lk, clock_duration(std::max<std::int64_t>(0, timeout_ms)),
                           [&] { return live->workers == 0; });
}

bool AutoAction::running() const {
  return impl_->running.load();
}

Key AutoAction::resolve_key(const std::string& name) {
  if (auto special = special_key(name)) return *special;
  if (!name.empty()) {
    // A name that is not valid UTF-8 has no first character; it falls back
    // to the space key like an empty name.
    if (char32_t c = utf8_first(name)) return Key::chr(c);
  }
  return Key::named("space");
}

}  // namespace corvalt
