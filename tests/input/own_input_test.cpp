// The log of the program's own input: what the window's filter takes as
// ours, and what it leaves to everybody else.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "input/own_input.h"
#include "support/fake_input.h"

namespace corvalt {
namespace {

using namespace std::chrono_literals;
using Clock = OwnInputLog::Clock;

TEST(OwnInputLog, TakesOnlyWhatWasNotedAndEachOnce) {
  const Clock::time_point t0 = Clock::now();
  struct Case {
    std::string what;
    int button;
    bool pressed;
    Point at;
    Clock::duration after;
    bool ours;
  };
  // Noted: a left press (button 1) at (100, 50) at t0.
  const Case cases[] = {
      {"the same press", 1, true, {100, 50}, 5ms, true},
      {"another button", 3, true, {100, 50}, 5ms, false},
      {"a release", 1, false, {100, 50}, 5ms, false},
      {"another place", 1, true, {101, 50}, 5ms, false},
      {"late, still within the window", 1, true, {100, 50}, OwnInputLog::kWindow - 1ms, true},
      {"after the window", 1, true, {100, 50}, OwnInputLog::kWindow + 1ms, false},
      {"before it was sent", 1, true, {100, 50}, -1ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnInputLog log;
    log.note_button(1, true, {100, 50}, t0);
    EXPECT_EQ(log.take_button(c.button, c.pressed, c.at, t0 + c.after), c.ours);
    if (c.ours) EXPECT_FALSE(log.take_button(c.button, c.pressed, c.at, t0 + c.after)) << "twice";
  }
}

// Two of our clicks at one spot and a click of another client's there: two
// of the three are ours, whichever comes first, so the other client's click
// is never lost behind ours.
TEST(OwnInputLog, EachNotedEventMatchesOneReceivedEvent) {
  OwnInputLog log;
  const Clock::time_point t0 = Clock::now();
  log.note_button(1, true, {7, 7}, t0);
  log.note_button(1, true, {7, 7}, t0 + 1ms);
  log.note_move({9, 9}, t0 + 2ms);
  log.note_key(38, true, t0 + 3ms);
  int ours = 0;
  for (int i = 0; i < 3; ++i) ours += log.take_button(1, true, {7, 7}, t0 + 10ms);
  EXPECT_EQ(ours, 2);
  EXPECT_FALSE(log.take_move({9, 8}, t0 + 10ms));
  EXPECT_TRUE(log.take_move({9, 9}, t0 + 10ms));
  EXPECT_FALSE(log.take_key(38, false, t0 + 10ms));
  EXPECT_TRUE(log.take_key(38, true, t0 + 10ms));
  EXPECT_EQ(log.size(), 0u);
  // The hotkey's listener hears every event the window may also take: its
  // count is its own, one heard event for each noted one.
  EXPECT_TRUE(log.heard_button(1, true, {7, 7}, t0 + 10ms));
  EXPECT_TRUE(log.heard_button(1, true, {7, 7}, t0 + 10ms));
  EXPECT_FALSE(log.heard_button(1, true, {7, 7}, t0 + 10ms));
  OwnInputLog both;
  both.note_button(2, false, {5, 5}, t0);
  EXPECT_TRUE(both.heard_button(2, false, {5, 5}, t0 + 1ms));
  EXPECT_TRUE(both.take_button(2, false, {5, 5}, t0 + 1ms));
  EXPECT_FALSE(both.take_button(2, false, {5, 5}, t0 + 1ms));
  EXPECT_FALSE(both.heard_button(2, false, {5, 5}, t0 + 1ms));
  EXPECT_EQ(both.size(t0 + 1ms), 0u);
  // Old entries go as new ones come.
  // (Entries that were taken stay until they expire, for the listener that
  // hears them too: a fresh log keeps this about age alone.)
  OwnInputLog aging;
  aging.note_key(38, true, t0);
  aging.note_key(39, true, t0 + OwnInputLog::kWindow + 1ms);
  EXPECT_EQ(aging.size(), 1u);
}

// The fake service notes what its mice and keyboards send, as a backend
// does, so that unit tests above the service see the same seam.
TEST(OwnInputLog, TheFakeServiceNotesWhatItSends) {
  test::FakeInput input;
  auto mouse = input.create_mouse();
  auto keyboard = input.create_keyboard();
  mouse->set_position(30, 40);
  mouse->click(MouseButton::Right);
  keyboard->press(Key::named("a"));
  OwnInputLog& log = *input.own_input();
  EXPECT_TRUE(log.take_move({30, 40}));
  EXPECT_TRUE(log.take_button(static_cast<int>(MouseButton::Right), true, {30, 40}));
  EXPECT_TRUE(log.take_button(static_cast<int>(MouseButton::Right), false, {30, 40}));
  EXPECT_TRUE(log.take_key(test::FakeInput::key_code(Key::named("a")), true));
  EXPECT_FALSE(input.own_input_armed());
  bool running = true;
  auto filter = input.filter_own_input([&] { return running; });
  EXPECT_TRUE(input.own_input_armed());
  filter.reset();
  EXPECT_FALSE(input.own_input_armed());
  input.activate_window(42);
  EXPECT_EQ(input.activated_windows(), std::vector<std::uintptr_t>{42});
}

}  // namespace
}  // namespace corvalt
