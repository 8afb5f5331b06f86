#include "engine/auto_action.h"

#include <algorithm>

#include "engine/auto_action_impl.h"
#include "input/named_keys.h"

namespace corvalt {

namespace {

// The gap between the release of one press of a double or triple click and
// the next press; shorter when the desktop's double-click interval is short.
constexpr std::int64_t kMultiClickGapMs = 30;

std::uint64_t fresh_seed() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) ^ device();
}

}  // namespace

std::int64_t offset_wait_ms(std::int64_t interval_ms, std::int64_t offset_ms,
                            std::mt19937_64& rng) {
  const std::int64_t n =
      std::clamp<std::int64_t>(offset_ms, 0, std::max<std::int64_t>(0, interval_ms));
  if (n == 0) return interval_ms;
  std::uniform_int_distribution<std::int64_t> offset(-n, n);
  return std::max<std::int64_t>(0, interval_ms + offset(rng));
}

AutoAction::Impl::Impl(InputService& input)
    : input(input), mouse(input.create_mouse()), keyboard(input.create_keyboard()) {}

std::unique_ptr<Listener> AutoAction::Impl::watch_pointer(const std::shared_ptr<RunState>& run) {
  // A setting saved in a session that could tell the moves apart does not
  // stop every run of one that cannot: the window shows it as unavailable.
  if (!input.can_tell_own_pointer_moves()) return nullptr;
  Point start;
  {
    std::lock_guard lk(io);
    start = mouse->position();
  }
  auto safety = std::make_shared<SafetyStop>(start, [weak = std::weak_ptr<RunState>(run)] {
    // Stops this run only; its worker then ends it as a run that reached its
    // count, so the window learns of it through the completion callback.
    if (auto r = weak.lock()) r->stop();
  });
  run->safety = safety;
  MouseHandlers handlers;
  handlers.on_move = [safety](int x, int y) { safety->reported({x, y}); };
  return input.listen_mouse(std::move(handlers));
}

void AutoAction::Impl::move_pointer(RunState& run, int x, int y) {
  if (!run.safety) {
    mouse->set_position(x, y);
    return;
  }
  run.safety->own_move([&] {
    mouse->set_position(x, y);
    return mouse->position();
  });
}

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
  failure.reset();
  running.store(true);
  {
    std::lock_guard live_lk(live->m);
    ++live->workers;
  }
  try {
    std::thread t([this, run, finished, live = live, body = std::move(body)] {
      body(run);
      // Whoever waits for the run to end (a stop from the command line)
      // answers only once the server has what the run sent, its releases
      // included.
      try {
        std::lock_guard io_lk(io);
        if (mouse) mouse->settle();
        if (keyboard) keyboard->settle();
      } catch (...) {
      }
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

void AutoAction::Impl::fail(const std::shared_ptr<RunState>& run, std::string reason) {
  {
    std::lock_guard lk(m);
    if (current != run) return;  // stopped: nobody waits for its end
    failure = std::move(reason);
  }
  finish(run);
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
  std::unique_ptr<Listener> watch;
  if (request.safety_stop) watch = watch_pointer(run);

  std::optional<EngineClock::time_point> deadline;
  if (request.duration_ms) deadline = deadline_after(EngineClock::now(), *request.duration_ms);

  if (request.action == ActionKind::Wiggle) {
    wiggle_loop(run, request, deadline);
    return;
  }

  std::vector<Key> keys;
  for (const auto& name : request.key_combo) keys.push_back(AutoAction::resolve_key(name));
  // An empty combination can only come from a hand-edited settings file; it
  // presses the space key, as an empty key name does.
  if (keys.empty()) keys.push_back(AutoAction::resolve_key(""));
  const bool is_click = request.action == ActionKind::Click;
  if (request.hold_until_stopped) {
    hold_until_stopped(run, request, keys, deadline);
    return;
  }

  const std::int64_t interval_ms = std::max<std::int64_t>(0, request.interval_ms);
  const auto slack = clock_duration(interval_ms);
  std::mt19937_64 rng(request.seed.value_or(fresh_seed()));
  std::int64_t done = 0;
  auto due = EngineClock::now();
  while (run->active()) {
    if (deadline && EngineClock::now() >= *deadline) return;
    {
      std::lock_guard lk(io);
      if (is_click)
        click(*run, request);
      else
        press_combo(keys);
    }
    ++done;
    if (request.count && done >= *request.count) return;
    if (interval_ms > 0) {
      // Paced against absolute due times so that a 1 ms run keeps close to
      // 1000 actions a second; a stop wakes the wait at once.
      const auto wait = clock_duration(offset_wait_ms(interval_ms, request.random_offset_ms, rng));
      due = next_due(due, wait, slack);
      if (!run->wait_until(due)) return;
    }
  }
}

void AutoAction::Impl::click(RunState& run, const RunRequest& request) {
  const MouseButton button = request.mouse_button;
  const int presses = static_cast<int>(request.click_type);
  std::int64_t hold_ms = std::max<std::int64_t>(0, request.hold_ms);
  // A hold as long as the interval would leave no gap between one click's
  // release and the next press: the application would see the button held
  // down for good. It then takes half the interval, the rest is the gap.
  const std::int64_t interval_ms = std::max<std::int64_t>(0, request.interval_ms);
  const bool more_follow = !request.count || *request.count > 1;
  if (more_follow && interval_ms > 0 && hold_ms >= interval_ms) hold_ms = interval_ms / 2;
  std::int64_t gap_ms = 0;
  if (presses > 1) {
    // The presses of one click must follow each other within the desktop's
    // double-click interval, or the application sees single clicks: a press
    // and the next one are at most three quarters of it apart.
    const std::int64_t within = std::max<std::int64_t>(0, request.double_click_interval_ms);
    hold_ms = std::min(hold_ms, within / 2);
    gap_ms = std::min(kMultiClickGapMs, within / 4);
  }

  std::optional<Point> back;
  if (request.fixed_point) {
    // Where the pointer cannot be read (Wayland) it stays at the point.
    if (mouse->reads_position()) back = mouse->position();
    // Each click lands on the point, whatever the user did with the
    // pointer since the last one.
    mouse->forget_position();
    move_pointer(run, request.fixed_point->x, request.fixed_point->y);
  }
  auto put_back = [&] {
    if (back) move_pointer(run, back->x, back->y);
  };
  try {
    if (presses == 1 && hold_ms == 0) {
      mouse->click(button);
    } else {
      for (int i = 0; i < presses; ++i) {
        if (i > 0 && !run.wait_until(clock_after(EngineClock::now(), gap_ms))) break;
        mouse->press(button);
        // A stop during a hold cuts it short; the release comes all the same.
        if (hold_ms > 0) run.wait_until(clock_after(EngineClock::now(), hold_ms));
        mouse->release(button);
      }
    }
  } catch (...) {
    try {
      mouse->release(button);
      put_back();
    } catch (...) {
    }
    throw;
  }
  put_back();
}

void AutoAction::Impl::wiggle_loop(const std::shared_ptr<RunState>& run, const RunRequest& request,
                                   std::optional<EngineClock::time_point> deadline) {
  // Where the pointer cannot be read (Wayland) the wiggle moves relatively:
  // `at` is the sum of its moves, and going back undoes that sum. That
  // fails near an edge, which stops a move short, so where the pointer can
  // be found out once (wlroots) the wiggle moves to points instead.
  bool absolute;
  Point origin, at;
  {
    std::lock_guard lk(io);
    absolute = mouse->reads_position();
    if (absolute) {
      origin = mouse->position();
    } else if (!run->safety) {
      if (const auto found = mouse->locate()) {
        absolute = true;
        origin = *found;
      }
    }
  }
  auto go_to = [&](Point offset) {
    if (absolute) {
      move_pointer(*run, origin.x + offset.x, origin.y + offset.y);
    } else {
      mouse->move_by(offset.x - at.x, offset.y - at.y);
      at = offset;
    }
  };
  const std::vector<Point> path = wiggle_path(request.wiggle_shape);
  auto back_to_origin = [&] {
    try {
      std::lock_guard lk(io);
      go_to(Point{0, 0});
    } catch (...) {
      // The run ends all the same.
    }
  };
  const std::int64_t interval_ms = std::max<std::int64_t>(0, request.interval_ms);
  const auto slack = clock_duration(interval_ms);
  std::mt19937_64 rng(request.seed.value_or(fresh_seed()));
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
        if (request.count && passes >= *request.count) break;
      }
      if (interval_ms > 0) {
        const auto wait =
            clock_duration(offset_wait_ms(interval_ms, request.random_offset_ms, rng));
        due = next_due(due, wait, slack);
        if (!run->wait_until(due)) break;
      }
    }
  } catch (...) {
    back_to_origin();
    throw;
  }
  if (!(run->safety && run->safety->tripped())) return back_to_origin();
  // The safety stop means the user has taken the pointer: it stays where
  // they put it.
  try {
    std::lock_guard lk(io);
    if (auto place = run->safety->user_place(mouse->position()))
      mouse->set_position(place->x, place->y);
  } catch (...) {
  }
}

void AutoAction::Impl::hold_until_stopped(const std::shared_ptr<RunState>& run,
                                          const RunRequest& request, const std::vector<Key>& keys,
                                          std::optional<EngineClock::time_point> deadline) {
  const bool is_click = request.action == ActionKind::Click;
  std::optional<Point> back;
  std::size_t held = 0;  // keys (or the button) pressed so far
  // Releases in the reverse order of the presses; a failure to release one
  // does not keep the others down.
  auto release_all = [&] {
    std::exception_ptr first_failure;
    while (held > 0) {
      --held;
      try {
        if (is_click)
          mouse->release(request.mouse_button);
        else
          keyboard->release(keys[held]);
      } catch (...) {
        if (!first_failure) first_failure = std::current_exception();
      }
    }
    try {
      if (back) move_pointer(*run, back->x, back->y);
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
    if (first_failure) std::rethrow_exception(first_failure);
  };
  {
    std::lock_guard lk(io);
    try {
      if (is_click) {
        if (request.fixed_point) {
          if (mouse->reads_position()) back = mouse->position();
          move_pointer(*run, request.fixed_point->x, request.fixed_point->y);
        }
        mouse->press(request.mouse_button);
        held = 1;
      } else {
        for (const Key& key : keys) {
          keyboard->press(key);
          ++held;
        }
      }
    } catch (...) {
      try {
        release_all();
      } catch (...) {
      }
      throw;
    }
  }
  // Whatever ends the run (a stop from the button, the hotkey, a command,
  // the window closing, a signal, the safety stop) wakes this wait; the
  // release follows on this worker, which the runner's destructor joins.
  run->wait_until(deadline.value_or(EngineClock::time_point::max()));
  std::lock_guard lk(io);
  release_all();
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
                 impl->run_body(run, [&] { impl->loop(run, request); });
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

std::optional<std::string> AutoAction::failure() const {
  std::lock_guard lk(impl_->m);
  return impl_->failure;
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
