// Record real input with the real listeners, play it back with the runner and
// check what reached the X server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "engine/auto_action.h"
#include "input/hotkey_listener.h"
#include "input/macro_recorder.h"
#include "input/x11/x11_input_service.h"
#include "support/timing_passes.h"
#include "support/x11_fixture.h"
#include "support/x_display.h"
#include "support/x_observer.h"

namespace corvalt {
namespace {

using namespace std::chrono_literals;
using test::ObservedEvent;
using test::XObserver;
using Kind = ObservedEvent::Kind;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 2s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Passes everything to the real service, and counts the mouse events that its
// mouse listener delivered, so that the test knows when the recorder has had
// them all.
class TappedInput : public InputService {
 public:
  explicit TappedInput(InputService& real) : real_(real) {}
  std::unique_ptr<SyntheticMouse> create_mouse() override { return real_.create_mouse(); }
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override { return real_.create_keyboard(); }
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers h) override {
    return real_.listen_keyboard(std::move(h));
  }
  std::unique_ptr<Listener> listen_mouse(MouseHandlers h) override {
    MouseHandlers tapped;
    tapped.on_move = [this, h](int x, int y) {
      h.on_move(x, y);
      std::lock_guard lock(mu_);
      last_move_ = {x, y};
    };
    tapped.on_click = [this, h](int x, int y, MouseButton b, bool p) {
      h.on_click(x, y, b, p);
      ++buttons_;
    };
    tapped.on_scroll = [this, h](int x, int y, int dx, int dy) {
      h.on_scroll(x, y, dx, dy);
      ++buttons_;
    };
    tapped.on_event_time = h.on_event_time;
    return real_.listen_mouse(std::move(tapped));
  }
  Point last_move() {
    std::lock_guard lock(mu_);
    return last_move_;
  }
  std::atomic<int> buttons_{0};

 private:
  InputService& real_;
  std::mutex mu_;
  Point last_move_{-1, -1};
};

// What the X server should see for one recorded event; moves are checked apart.
struct Expected {
  Kind kind;
  int button = 0;  // 1-7
  unsigned long keysym = 0;
  int x = -1, y = -1;
};

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::open_x11_service(real_));
    input_ = std::make_unique<TappedInput>(*real_);
    mouse_ = input_->create_mouse();
    keyboard_ = input_->create_keyboard();
    listener_ = std::make_unique<HotkeyListener>(*input_);
    ASSERT_FALSE(listener_->listening_error());
    recorder_ = std::make_unique<MacroRecorder>(*input_);
  }
  void TearDown() override {
    runner_.reset();
    if (listener_) listener_->set_record_hooks();
    recorder_.reset();
    listener_.reset();
  }

  // Records the scripted session; returns the recorder's events.
  EventList record() {
    std::atomic<int> f5_releases{0};
    mouse_->set_position(10, 10);
    recorder_->start(std::vector<std::string>{"f6"}, 5);
    listener_->set_record_hooks([this](const Key& k) { recorder_->on_key_press(k); },
                                [&, this](const Key& k) {
                                  recorder_->on_key_release(k);
                                  if (k.name() == "f5") ++f5_releases;
                                });
    auto pause = [] { std::this_thread::sleep_for(60ms); };
    mouse_->set_position(100, 100);
    pause();
    mouse_->set_position(200, 150);
    pause();
    mouse_->press(MouseButton::Left);
    std::this_thread::sleep_for(20ms);
    mouse_->release(MouseButton::Left);
    pause();
    // A drag with the right button.
    mouse_->set_position(300, 300);
    mouse_->press(MouseButton::Right);
    pause();
    mouse_->set_position(330, 340);
    pause();
    mouse_->release(MouseButton::Right);
    pause();
    mouse_->scroll(0, -1);
    pause();
    mouse_->scroll(1, 0);
    pause();
    // The hotkey is never recorded.
    keyboard_->press(Key::named("f6"));
    keyboard_->release(Key::named("f6"));
    keyboard_->press(Key::chr(U'a'));
    std::this_thread::sleep_for(20ms);
    keyboard_->release(Key::chr(U'a'));
    pause();
    keyboard_->press(Key::named("f5"));
    keyboard_->release(Key::named("f5"));

    EXPECT_TRUE(wait_for([&] { return f5_releases > 0; })) << "keys never arrived";
    EXPECT_TRUE(wait_for([&] {
      return input_->buttons_ >= 6 && input_->last_move() == Point{330, 340};
    })) << "mouse events never arrived";
    listener_->set_record_hooks();
    return recorder_->stop();
  }

  std::shared_ptr<InputService> real_;
  std::unique_ptr<TappedInput> input_;
  std::unique_ptr<SyntheticMouse> mouse_;
  std::unique_ptr<SyntheticKeyboard> keyboard_;
  std::unique_ptr<HotkeyListener> listener_;
  std::unique_ptr<MacroRecorder> recorder_;
  std::unique_ptr<AutoAction> runner_;
};

// The types and places of the recording, without delays.
std::vector<std::string> brief(const EventList& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    const auto& f = e->fields();
    std::string s(kind_word(f));
    if (f.kind == EventKind::Move || f.kind == EventKind::Click || f.kind == EventKind::Scroll)
      s += " " + std::to_string(f.x.value_or(-1)) + "," + std::to_string(f.y.value_or(-1));
    if (f.kind == EventKind::Click) s += " " + button_word(f) + (f.pressed ? " down" : " up");
    if (f.kind == EventKind::Scroll) s += " " + std::to_string(f.dx) + "," + std::to_string(f.dy);
    if (!f.key.empty()) s += " " + f.key;
    out.push_back(s);
  }
  return out;
}

// Button and key events only: what playback must reproduce one for one.
XObserver::Events actions(const XObserver::Events& events) {
  XObserver::Events out;
  for (const auto& e : events)
    if (e.kind != Kind::Motion) out.push_back(e);
  return out;
}

std::int64_t ms_between(const ObservedEvent& a, const ObservedEvent& b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b.at - a.at).count();
}

// Recorded events that reach the X server as a button or key event, with the
// button number (wheel buttons for scrolls) or 0 for keys.
struct Action {
  Kind kind;
  int button;
  std::size_t index;  // into the recording
};

std::vector<Action> recorded_actions(const EventList& events) {
  std::vector<Action> out;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& f = events[i]->fields();
    if (f.kind == EventKind::Click) {
      const int b = static_cast<int>(f.button.value_or(MouseButton::Left));
      out.push_back({f.pressed ? Kind::ButtonDown : Kind::ButtonUp, b, i});
    } else if (f.kind == EventKind::Scroll) {
      int b = f.dy > 0 ? 4 : f.dy < 0 ? 5 : f.dx < 0 ? 6 : 7;
      out.push_back({Kind::ButtonDown, b, i});
      out.push_back({Kind::ButtonUp, b, i});
    } else if (f.kind == EventKind::KeyPressed) {
      out.push_back({Kind::KeyDown, 0, i});
    } else if (f.kind == EventKind::KeyReleased) {
      out.push_back({Kind::KeyUp, 0, i});
    }
  }
  return out;
}

TEST_F(RoundTrip, RecordsAndPlaysBackExactlyAndFast) {
  EventList recorded = record();
  const std::vector<std::string> expected = {
      "move 100,100",
      "move 200,150",
      "click 200,150 left down",
      "click 200,150 left up",
      "move 300,300",
      "click 300,300 right down",
      "move 330,340",
      "click 330,340 right up",
      "scroll 330,340 0,-1",
      "scroll 330,340 1,0",
      "key_press a",
      "key_release a",
      "key_press f5",
      "key_release f5",
  };
  ASSERT_EQ(brief(recorded), expected);
  for (const auto& e : recorded) EXPECT_GE(e->fields().delay_ms, 0);
  // The pauses between the steps were 60 ms; delivery may shift each a little.
  EXPECT_GE(recorded[1]->fields().delay_ms, 30);

  const auto plan = recorded_actions(recorded);

  // Exact playback: the same actions in the same order, at the recorded
  // places, with gaps close to the recorded delays; every move is visited.
  test::until_a_pass_keeps_time([&] {
    mouse_->set_position(5, 5);
    XObserver observer;
    runner_ = std::make_unique<AutoAction>(*input_);
    std::atomic<bool> done{false};
    runner_->play_macro(
        recorded, PlayRequest{.interval_ms = 0, .count = 1, .exact = true, .action_delay_ms = 0},
        [&] { done = true; });
    ASSERT_TRUE(wait_for([&] { return done.load(); }, 10s));
    ASSERT_TRUE(observer.wait_for_count(1));
    ASSERT_TRUE(wait_for([&] { return actions(observer.events()).size() >= plan.size(); }));
    auto seen = observer.events();
    auto acts = actions(seen);
    ASSERT_EQ(acts.size(), plan.size()) << test::describe(seen);
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto& f = recorded[plan[i].index]->fields();
      EXPECT_EQ(acts[i].kind, plan[i].kind) << i << ": " << test::describe(acts[i]);
      if (plan[i].button) {
        EXPECT_EQ(acts[i].button, plan[i].button) << i;
        EXPECT_EQ(acts[i].x, *f.x) << i;
        EXPECT_EQ(acts[i].y, *f.y) << i;
      }
      if (i == 0) continue;
      // The recorded time between the two actions.
      std::int64_t want = 0;
      for (std::size_t k = plan[i - 1].index + 1; k <= plan[i].index; ++k)
        want += recorded[k]->fields().delay_ms;
      EXPECT_NEAR(static_cast<double>(ms_between(acts[i - 1], acts[i])), static_cast<double>(want),
                  40.0)
          << "between " << test::describe(acts[i - 1]) << " and " << test::describe(acts[i]);
    }
    // Each recorded move's position is reached, in order.
    std::size_t next = 0;
    for (const auto& e : seen) {
      while (next < recorded.size() && recorded[next]->fields().kind != EventKind::Move) ++next;
      if (next == recorded.size()) break;
      const auto& f = recorded[next]->fields();
      if (e.kind == Kind::Motion && e.x == *f.x && e.y == *f.y) ++next;
    }
    while (next < recorded.size() && recorded[next]->fields().kind != EventKind::Move) ++next;
    EXPECT_EQ(next, recorded.size()) << "a recorded move was not played";
  });

  // Fast playback: no moves of their own, releases about 30 ms after their
  // presses, the action delay before every action but the first.
  test::until_a_pass_keeps_time([&] {
    mouse_->set_position(5, 5);
    XObserver observer;
    runner_ = std::make_unique<AutoAction>(*input_);
    std::atomic<bool> done{false};
    const std::int64_t action_delay = 80;
    runner_->play_macro(
        recorded,
        PlayRequest{.interval_ms = 0, .count = 1, .exact = false, .action_delay_ms = action_delay},
        [&] { done = true; });
    ASSERT_TRUE(wait_for([&] { return done.load(); }, 10s));
    ASSERT_TRUE(wait_for([&] { return actions(observer.events()).size() >= plan.size(); }));
    auto seen = observer.events();
    auto acts = actions(seen);
    ASSERT_EQ(acts.size(), plan.size()) << test::describe(seen);
    for (const auto& e : seen) {
      if (e.kind != Kind::Motion) continue;
      // The pointer only goes where a press or a scroll happens.
      bool at_action = false;
      for (const auto& r : recorded) {
        const auto& f = r->fields();
        if ((f.kind == EventKind::Click && f.pressed) || f.kind == EventKind::Scroll)
          at_action = at_action || (e.x == *f.x && e.y == *f.y);
      }
      EXPECT_TRUE(at_action) << test::describe(e);
    }
    double due = 0;  // ms after the first action
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(acts[i].kind, plan[i].kind) << i;
      const auto& f = recorded[plan[i].index]->fields();
      bool release = (f.kind == EventKind::Click && !f.pressed) || f.kind == EventKind::KeyReleased;
      if (plan[i].button && !release) {
        EXPECT_EQ(acts[i].x, *f.x) << i;
        EXPECT_EQ(acts[i].y, *f.y) << i;
      }
      // The first action plays at once; a scroll's release comes with its press.
      if (i == 0 || (f.kind == EventKind::Scroll && acts[i].kind == Kind::ButtonUp)) continue;
      const std::int64_t wait = release ? 30 : action_delay;
      due += wait;
      // Waits run on a timeline from the first action, so an action that was
      // late makes the next gap shorter, never the whole pass early: no
      // action comes before its place on the timeline (less the observer's
      // few ms of delivery jitter), and no gap is much longer than its wait.
      EXPECT_GE(ms_between(acts[0], acts[i]), due - 8) << i;
      EXPECT_LE(ms_between(acts[i - 1], acts[i]), wait + 100) << i;
    }
  });
}

// Pointer moves made by warping, as xdotool and remote-desktop tools make
// them, wake no listener until the next input: the recording still puts every
// event where the X server says it happened.
TEST_F(RoundTrip, RecordingKeepsTheServersTimesEvenForWarpedMoves) {
  const test::DisplayPtr own = test::open_display();
  ASSERT_NE(own, nullptr);
  Display* dpy = own.get();
  auto warp = [&](int x, int y) {
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
    XFlush(dpy);
  };
  auto gap = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  std::atomic<int> key_releases{0};
  warp(10, 10);
  XSync(dpy, False);
  XObserver observer;
  recorder_->start(std::nullopt, 5);
  listener_->set_record_hooks([this](const Key& k) { recorder_->on_key_press(k); },
                              [&, this](const Key& k) {
                                recorder_->on_key_release(k);
                                ++key_releases;
                              });
  const KeyCode a = XKeysymToKeycode(dpy, XK_a);
  warp(100, 100);
  gap(60);
  warp(160, 130);
  gap(45);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XFlush(dpy);
  gap(20);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
  gap(50);
  warp(220, 200);
  gap(70);
  XTestFakeKeyEvent(dpy, a, True, CurrentTime);
  XFlush(dpy);
  gap(15);
  XTestFakeKeyEvent(dpy, a, False, CurrentTime);
  XSync(dpy, False);
  EXPECT_TRUE(wait_for([&] {
    return key_releases > 0 && input_->buttons_ >= 2 && input_->last_move() == Point{220, 200};
  })) << "the recorder never had every event";
  ASSERT_TRUE(observer.wait_for_count(7));
  listener_->set_record_hooks();
  const EventList recorded = recorder_->stop();

  ASSERT_EQ(brief(recorded),
            (std::vector<std::string>{"move 100,100", "move 160,130", "click 160,130 left down",
                                      "click 160,130 left up", "move 220,200", "key_press a",
                                      "key_release a"}));
  const auto seen = observer.events();
  ASSERT_EQ(seen.size(), 7u) << test::describe(seen);
  std::int64_t at = 0;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    at += recorded[i]->fields().delay_ms;
    const auto server_gap = static_cast<std::int32_t>(seen[i].server_time - seen[0].server_time);
    EXPECT_EQ(at, server_gap) << i << ": " << brief(recorded)[i];
  }
}

}  // namespace
}  // namespace corvalt
