// Action runner on a real (private) Xvfb: how close a click run at interval
// 1 ms comes to 1,000 actions per second, and how soon stop() takes effect
// for each kind of run (a stopped runner is destroyed, which joins its
// worker, so the time to destroy is the time the worker needed to notice).
//
//   build/bench/bench_runner [--seconds 3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench_display.h"
#include "engine/auto_action.h"
#include "input/x11/x11_input_service.h"
#include "support/xvfb.h"

#include <X11/Xlib.h>

using namespace corvalt;
using Clock = std::chrono::steady_clock;

namespace {

// Counts clicks on their way to the real backend.
class CountingMouse : public SyntheticMouse {
 public:
  CountingMouse(std::unique_ptr<SyntheticMouse> real, std::atomic<long>& clicks)
      : real_(std::move(real)), clicks_(clicks) {}
  Point position() override { return real_->position(); }
  void set_position(int x, int y) override { real_->set_position(x, y); }
  void click(MouseButton b) override {
    real_->click(b);
    clicks_.fetch_add(1, std::memory_order_relaxed);
  }
  void press(MouseButton b) override { real_->press(b); }
  void release(MouseButton b) override { real_->release(b); }
  void scroll(int dx, int dy) override { real_->scroll(dx, dy); }

 private:
  std::unique_ptr<SyntheticMouse> real_;
  std::atomic<long>& clicks_;
};

class CountingInput : public InputService {
 public:
  explicit CountingInput(std::shared_ptr<InputService> real) : real_(std::move(real)) {}
  std::unique_ptr<SyntheticMouse> create_mouse() override {
    return std::make_unique<CountingMouse>(real_->create_mouse(), clicks);
  }
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override { return real_->create_keyboard(); }
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers h) override {
    return real_->listen_keyboard(std::move(h));
  }
  std::unique_ptr<Listener> listen_mouse(MouseHandlers h) override {
    return real_->listen_mouse(std::move(h));
  }
  std::atomic<long> clicks{0};

 private:
  std::shared_ptr<InputService> real_;
};

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);

  XInitThreads();
  corvalt::test::PrivateXvfb xvfb;
  if (!bench::use_display(xvfb)) return 1;
  std::string error;
  auto real = open_x11_input_service(nullptr, &error);
  if (!real) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto input = std::make_shared<CountingInput>(real);

  {
    AutoAction runner(*input);
    auto t0 = Clock::now();
    runner.start(RunRequest{.action = ActionKind::Click, .interval_ms = 1});
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    runner.stop();
    double elapsed = ms_since(t0) / 1000.0;
    std::printf("click run, interval 1 ms: %.0f clicks/s over %.1f s\n", input->clicks / elapsed,
                elapsed);
  }

  struct Kind {
    const char* name;
    std::function<void(AutoAction&)> start;
  };
  EventList pause;
  pause.push_back(EventRecord::from_event(
      MacroEvent{.kind = EventKind::Move, .delay_ms = 10000, .x = 5, .y = 5}));
  Kind kinds[] = {
      {"click (10 s interval)",
       [](AutoAction& a) {
         a.start(RunRequest{.action = ActionKind::Click, .interval_ms = 10000});
       }},
      {"key (10 s interval)",
       [](AutoAction& a) {
         a.start(RunRequest{.action = ActionKind::Key, .key_combo = {"a"}, .interval_ms = 10000});
       }},
      {"wiggle (10 s interval)",
       [](AutoAction& a) {
         a.start(RunRequest{.action = ActionKind::Wiggle,
                            .interval_ms = 10000,
                            .wiggle_shape = WiggleShape::Circle});
       }},
      {"playback (10 s pause)", [&](AutoAction& a) { a.play_macro(pause); }},
  };
  for (auto& k : kinds) {
    double worst = 0, total = 0;
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
      auto runner = std::make_unique<AutoAction>(*input);
      k.start(*runner);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      auto t = Clock::now();
      runner->stop();
      runner.reset();  // joins the worker
      double ms = ms_since(t);
      worst = std::max(worst, ms);
      total += ms;
    }
    std::printf("stop -> worker ended, %-24s mean %.2f ms, worst %.2f ms\n", k.name, total / rounds,
                worst);
  }
  return 0;
}
