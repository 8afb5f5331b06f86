// The runner against a real X server: what its runs send is checked with an
// XRecord observer, i.e. as the server saw it.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/auto_action.h"
#include "engine_test_util.h"
#include "input/x11/x11_input_service.h"
#include "support/x11_fixture.h"
#include "support/x_display.h"
#include "support/x_observer.h"

namespace corvalt::test {
namespace {

using Kind = ObservedEvent::Kind;

class AutoActionX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_x11_service(service));
    runner = std::make_unique<AutoAction>(*service);
  }
  void TearDown() override { runner.reset(); }

  std::shared_ptr<InputService> service;
  std::unique_ptr<AutoAction> runner;
  XObserver observer;
};

TEST_F(AutoActionX11Test, ClickCountThreeDeliversThreePressesAndReleases) {
  DoneProbe done;
  runner->start(RunRequest{.action = ActionKind::Click, .interval_ms = 20, .count = 3},
                done.callback());
  ASSERT_TRUE(done.wait());
  ASSERT_TRUE(observer.wait_for_buttons(6)) << describe(observer.buttons());
  runner.reset();
  auto b = observer.buttons();
  ASSERT_EQ(b.size(), 6u) << describe(b);
  for (std::size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(b[i].kind, i % 2 == 0 ? Kind::ButtonDown : Kind::ButtonUp) << describe(b);
    EXPECT_EQ(b[i].button, 1);
  }
  EXPECT_EQ(done.calls(), 1);
}

TEST_F(AutoActionX11Test, KeyCombinationReachesTheServerInOrder) {
  DoneProbe done;
  runner->start(RunRequest{.action = ActionKind::Key,
                           .key_combo = {"ctrl", "shift", "a"},
                           .interval_ms = 0,
                           .count = 1},
                done.callback());
  ASSERT_TRUE(done.wait());
  ASSERT_TRUE(observer.wait_for_keys(6)) << describe(observer.keys());
  auto k = observer.keys();
  ASSERT_EQ(k.size(), 6u) << describe(k);
  const Kind kinds[] = {Kind::KeyDown, Kind::KeyDown, Kind::KeyDown,
                        Kind::KeyUp,   Kind::KeyUp,   Kind::KeyUp};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(k[i].kind, kinds[i]) << describe(k);
  EXPECT_EQ(k[0].keysym, XK_Control_L);
  EXPECT_EQ(k[1].keysym, XK_Shift_L);
  // With shift held the key of 'a' reads as 'A'.
  EXPECT_TRUE(k[2].keysym == XK_A || k[2].keysym == XK_a) << describe(k);
  EXPECT_EQ(k[3].keycode, k[2].keycode);
  EXPECT_EQ(k[4].keycode, k[1].keycode);
  EXPECT_EQ(k[5].keycode, k[0].keycode);
}

TEST_F(AutoActionX11Test, HeartWiggleEndsAtTheOrigin) {
  auto mouse = service->create_mouse();
  mouse->set_position(400, 300);
  DoneProbe done;
  runner->start(RunRequest{.action = ActionKind::Wiggle,
                           .interval_ms = 1,
                           .count = 2,
                           .wiggle_shape = WiggleShape::Heart},
                done.callback());
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(mouse->position(), (Point{400, 300}));
  // The pointer really moved along the path in between.
  EXPECT_GE(observer.motions().size(), 100u);
  EXPECT_EQ(done.calls(), 1);
}

// At the screen's edges and corners the server stops the pointer short of
// the path's points; every wiggle still ends where it started.
TEST_F(AutoActionX11Test, WiggleAtTheScreensEdgesEndsWhereItStarted) {
  auto dpy = test::open_display();
  ASSERT_NE(dpy, nullptr);
  const int w = DisplayWidth(dpy.get(), DefaultScreen(dpy.get()));
  const int h = DisplayHeight(dpy.get(), DefaultScreen(dpy.get()));
  auto mouse = service->create_mouse();
  for (const Point start : {Point{0, 0}, Point{w - 1, h - 1}, Point{4, h / 2}, Point{w / 2, 3}}) {
    for (const WiggleShape shape : {WiggleShape::Circle, WiggleShape::Heart, WiggleShape::Random}) {
      SCOPED_TRACE(std::to_string(start.x) + "," + std::to_string(start.y) + " " +
                   std::to_string(static_cast<int>(shape)));
      mouse->set_position(start.x, start.y);
      DoneProbe done;
      runner->start(
          RunRequest{
              .action = ActionKind::Wiggle, .interval_ms = 0, .count = 1, .wiggle_shape = shape},
          done.callback());
      ASSERT_TRUE(done.wait());
      EXPECT_EQ(mouse->position(), start);
    }
  }
}

TEST_F(AutoActionX11Test, StoppedPlaybackLeavesNoKeyHeld) {
  using json = nlohmann::ordered_json;
  EventList events;
  events.push_back(std::make_shared<EventRecord>(
      json{{"type", "key_press"}, {"delay_ms", 0}, {"key", "ctrl_l"}}));
  events.push_back(std::make_shared<EventRecord>(
      json{{"type", "key_release"}, {"delay_ms", 10000}, {"key", "ctrl_l"}}));
  DoneProbe done;
  runner->play_macro(events, PlayRequest{.interval_ms = 0, .exact = true}, done.callback());
  ASSERT_TRUE(observer.wait_for_keys(1)) << describe(observer.keys());
  runner->stop();
  runner.reset();
  ASSERT_TRUE(observer.wait_for_keys(2)) << describe(observer.keys());
  EXPECT_EQ(observer.keys()[1].kind, Kind::KeyUp);

  auto dpy = test::open_display();
  ASSERT_NE(dpy, nullptr);
  char keymap[32];
  XQueryKeymap(dpy.get(), keymap);
  dpy.reset();
  for (int i = 0; i < 32; ++i) EXPECT_EQ(keymap[i], 0) << "a key is held in byte " << i;
  EXPECT_EQ(done.calls(), 0);
}

}  // namespace
}  // namespace corvalt::test
