// The run options against a real X server: what the runs send is checked
// with an XRecord observer, and the user's own pointer moves come from a
// separate X connection, as another device's would.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "engine/auto_action.h"
#include "engine_test_util.h"
#include "support/timing_passes.h"
#include "support/x11_fixture.h"
#include "support/x_display.h"
#include "support/x_observer.h"

namespace corvalt::test {
namespace {

using Kind = ObservedEvent::Kind;
using json = nlohmann::ordered_json;

class RunOptionsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_x11_service(service));
    mouse = service->create_mouse();
    mouse->set_position(100, 100);
    runner = std::make_unique<AutoAction>(*service);
  }
  void TearDown() override { runner.reset(); }

  // The user moves the pointer to (x, y), on a connection of their own.
  static void user_moves_to(int x, int y) {
    auto dpy = open_display();
    ASSERT_NE(dpy, nullptr);
    XTestFakeMotionEvent(dpy.get(), -1, x, y, 0);
    XSync(dpy.get(), False);
  }

  std::shared_ptr<InputService> service;
  std::unique_ptr<SyntheticMouse> mouse;
  std::unique_ptr<AutoAction> runner;
  XObserver observer;
};

// A double click is two press/release pairs whose presses follow each other
// within the double-click interval, a triple three; the hold keeps each press
// down, cut short for a multiple click so that its presses still make one.
TEST_F(RunOptionsX11Test, MultipleClicksAndHoldReachTheServer) {
  struct Case {
    ClickType type;
    std::int64_t hold_ms;
    double min_hold_ms;  // shortest press-to-release seen
  };
  const Case cases[] = {{ClickType::Double, 0, 0},
                        {ClickType::Triple, 0, 0},
                        {ClickType::Single, 120, 110},
                        {ClickType::Double, 1000, 190}};  // cut to half the interval
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name(c.type)) + " hold " + std::to_string(c.hold_ms));
    observer.clear();
    DoneProbe done;
    runner->start(RunRequest{.action = ActionKind::Click,
                             .interval_ms = 0,
                             .count = 1,
                             .click_type = c.type,
                             .double_click_interval_ms = 400,
                             .hold_ms = c.hold_ms},
                  done.callback());
    ASSERT_TRUE(done.wait());
    const std::size_t presses = static_cast<std::size_t>(c.type);
    ASSERT_TRUE(observer.wait_for_buttons(2 * presses)) << describe(observer.buttons());
    auto b = observer.buttons();
    ASSERT_EQ(b.size(), 2 * presses) << describe(b);
    for (std::size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(b[i].kind, i % 2 == 0 ? Kind::ButtonDown : Kind::ButtonUp) << describe(b);
      EXPECT_EQ(b[i].button, 1);
      if (i % 2 == 1) {
        EXPECT_GE(ms_between(b[i - 1].at, b[i].at), c.min_hold_ms);
      }
      if (i >= 2 && i % 2 == 0) {
        EXPECT_LT(ms_between(b[i - 2].at, b[i].at), 400.0);
      }
    }
  }
}

// A hold as long as the interval would leave the button down from one click
// to the next: it takes half the interval, and the other half is a gap in
// which the button is up.
TEST_F(RunOptionsX11Test, AHoldAsLongAsTheIntervalLeavesAGap) {
  DoneProbe done;
  runner->start(
      RunRequest{.action = ActionKind::Click, .interval_ms = 400, .count = 3, .hold_ms = 1000},
      done.callback());
  ASSERT_TRUE(done.wait());
  ASSERT_TRUE(observer.wait_for_buttons(6)) << describe(observer.buttons());
  const auto b = observer.buttons();
  ASSERT_EQ(b.size(), 6u) << describe(b);
  for (std::size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(b[i].kind, i % 2 == 0 ? Kind::ButtonDown : Kind::ButtonUp) << describe(b);
    // Loose bounds: a held 1000 ms is far beyond the first, no gap far
    // below the second.
    if (i % 2 == 1) EXPECT_LT(ms_between(b[i - 1].at, b[i].at), 700.0) << "held " << i;
    if (i % 2 == 0 && i > 0) EXPECT_GT(ms_between(b[i - 1].at, b[i].at), 50.0) << "gap " << i;
  }
}

// When the safety stop ends a wiggle, the user has taken the pointer: it
// stays where they moved it instead of going back to where the wiggle
// began.
TEST_F(RunOptionsX11Test, ASafetyStopLeavesTheWigglesPointerWhereTheUserPutIt) {
  DoneProbe done;
  runner->start(RunRequest{.action = ActionKind::Wiggle,
                           .interval_ms = 20,
                           .wiggle_shape = WiggleShape::Circle,
                           .safety_stop = true},
                done.callback());
  ASSERT_TRUE(observer.wait_for([](const XObserver::Events& ev) { return ev.size() >= 10; }));
  ASSERT_NO_FATAL_FAILURE(user_moves_to(700, 500));
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(mouse->position(), (Point{700, 500}));
}

// At a fixed point every click lands there and the pointer is back where the
// user left it afterwards.
TEST_F(RunOptionsX11Test, FixedPointClicksThereAndPutsThePointerBack) {
  DoneProbe done;
  runner->start(RunRequest{.action = ActionKind::Click,
                           .mouse_button = MouseButton::Right,
                           .interval_ms = 10,
                           .count = 3,
                           .fixed_point = Point{300, 250}},
                done.callback());
  ASSERT_TRUE(done.wait());
  ASSERT_TRUE(observer.wait_for_buttons(6)) << describe(observer.buttons());
  for (const auto& e : observer.buttons()) {
    EXPECT_EQ(e.button, 3);
    EXPECT_EQ(e.x, 300);
    EXPECT_EQ(e.y, 250);
  }
  EXPECT_EQ(mouse->position(), (Point{100, 100}));
  // Between clicks the pointer was back at the user's place.
  ASSERT_TRUE(observer.wait_for([](const XObserver::Events& ev) {
    int back = 0;
    for (const auto& e : ev)
      if (e.kind == Kind::Motion && e.x == 100 && e.y == 100) ++back;
    return back >= 3;
  })) << describe(observer.events());
}

// The run's own moves (a wiggle, clicks at a far fixed point, a macro that
// moves the pointer across the screen) never trip the safety stop: each run
// ends by its count.
TEST_F(RunOptionsX11Test, SafetyStopIgnoresTheRunsOwnMoves) {
  DoneProbe wiggle;
  runner->start(RunRequest{.action = ActionKind::Wiggle,
                           .interval_ms = 2,
                           .count = 2,
                           .wiggle_shape = WiggleShape::Heart,
                           .safety_stop = true},
                wiggle.callback());
  ASSERT_TRUE(wiggle.wait());
  EXPECT_GE(observer.motions().size(), 100u);

  observer.clear();
  DoneProbe clicks;
  runner->start(RunRequest{.action = ActionKind::Click,
                           .interval_ms = 20,
                           .count = 8,
                           .fixed_point = Point{600, 400},
                           .safety_stop = true},
                clicks.callback());
  ASSERT_TRUE(clicks.wait());
  ASSERT_TRUE(observer.wait_for_buttons(16)) << describe(observer.buttons());

  EventList events;
  for (int i = 0; i < 6; ++i)
    events.push_back(std::make_shared<EventRecord>(
        json{{"type", "move"}, {"delay_ms", 15}, {"x", 50 + 100 * i}, {"y", 60 + 70 * i}}));
  DoneProbe play;
  runner->play_macro(events, PlayRequest{.count = 2, .exact = true, .safety_stop = true},
                     play.callback());
  ASSERT_TRUE(play.wait());
  EXPECT_EQ(mouse->position(), (Point{550, 410}));
}

// A user's move of up to 20 px leaves the run going; one beyond stops it as
// the end of a run does (the completion callback is called).
TEST_F(RunOptionsX11Test, SafetyStopEndsTheRunOnAUserMove) {
  DoneProbe done;
  runner->start(RunRequest{.action = ActionKind::Click, .interval_ms = 20, .safety_stop = true},
                done.callback());
  ASSERT_TRUE(observer.wait_for_buttons(4));
  ASSERT_NO_FATAL_FAILURE(user_moves_to(112, 116));  // 20 px from where it was
  observer.clear();
  ASSERT_TRUE(observer.wait_for_buttons(6)) << "the run stopped on a small move";
  EXPECT_TRUE(runner->running());
  EXPECT_EQ(done.calls(), 0);

  ASSERT_NO_FATAL_FAILURE(user_moves_to(125, 118));  // 13 px on, 31 px in all
  ASSERT_TRUE(done.wait());
  EXPECT_FALSE(runner->running());
  EXPECT_EQ(done.calls(), 1);
}

// Playback speed divides the recorded waits: at 2x a macro of 3 x 150 ms
// takes half the time it takes at 1x, measured in the same run.
TEST_F(RunOptionsX11Test, PlaybackSpeedDividesTheWaits) {
  EventList events;
  for (int i = 0; i < 4; ++i)
    events.push_back(std::make_shared<EventRecord>(json{{"type", "click"},
                                                        {"delay_ms", i == 0 ? 0 : 150},
                                                        {"x", 200},
                                                        {"y", 200},
                                                        {"button", "left"},
                                                        {"pressed", i % 2 == 0}}));
  auto span_at = [&](double speed) {
    observer.clear();
    DoneProbe done;
    runner->play_macro(events, PlayRequest{.count = 1, .exact = true, .speed = speed},
                       done.callback());
    EXPECT_TRUE(done.wait());
    EXPECT_TRUE(observer.wait_for_buttons(4)) << describe(observer.buttons());
    auto b = observer.buttons();
    return b.size() < 4 ? 0.0 : ms_between(b.front().at, b.back().at);
  };
  test::until_a_pass_keeps_time([&] {
    const double normal = span_at(1.0);
    const double twice = span_at(2.0);
    const double quarter_speed = span_at(0.25);
    EXPECT_GE(normal, 440.0);
    EXPECT_NEAR(twice / normal, 0.5, 0.1) << twice << " ms against " << normal << " ms";
    EXPECT_NEAR(quarter_speed / normal, 4.0, 0.4) << quarter_speed << " ms against " << normal;
  });
}

}  // namespace
}  // namespace corvalt::test
