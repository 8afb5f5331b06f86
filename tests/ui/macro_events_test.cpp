// The macro panel's rules on event lists: status text, row labels, the
// per-action delay commit and cutting the run button's click out of a
// recording.
#include "ui/macro/macro_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/macro/macro_files.h"

namespace corvalt::macro {
namespace {

using json = nlohmann::ordered_json;

std::shared_ptr<EventRecord> rec(json j) {
  return std::make_shared<EventRecord>(std::move(j));
}

std::shared_ptr<EventRecord> click(bool pressed, int x = 10, int y = 10, std::int64_t delay = 0,
                                   MouseButton button = MouseButton::Left) {
  return EventRecord::from_event({.kind = EventKind::Click,
                                  .delay_ms = delay,
                                  .x = x,
                                  .y = y,
                                  .button = button,
                                  .pressed = pressed});
}

std::shared_ptr<EventRecord> key(EventKind kind, const char* name, std::int64_t delay = 0) {
  return EventRecord::from_event({.kind = kind, .delay_ms = delay, .key = name});
}

std::shared_ptr<EventRecord> move(int x, int y, std::int64_t delay = 0) {
  return EventRecord::from_event({.kind = EventKind::Move, .delay_ms = delay, .x = x, .y = y});
}

EventList with_delays(std::vector<std::int64_t> delays) {
  EventList out;
  for (auto d : delays) out.push_back(move(0, 0, d));
  return out;
}

TEST(MacroStatus, CountsEventsAndSecondsWithTiesToEven) {
  struct Case {
    std::vector<std::int64_t> delays;
    const char* text;
  };
  const Case cases[] = {
      {{250}, "1 events  ·  0.2s"},
      {{750}, "1 events  ·  0.8s"},
      {{100, 150, 1000}, "3 events  ·  1.2s"},
      {{}, "0 events  ·  0.0s"},
      {std::vector<std::int64_t>(12, 0), "12 events  ·  0.0s"},
  };
  for (const Case& c : cases) EXPECT_EQ(status_text(with_delays(c.delays)), c.text);

  EventList twelve = with_delays(std::vector<std::int64_t>(12, 0));
  twelve[3] = move(0, 0, 3400);
  EXPECT_EQ(status_text(twelve), "12 events  ·  3.4s");
  // A record without "delay_ms" counts 0.
  EXPECT_EQ(status_text({rec({{"type", "move"}}), move(0, 0, 500)}), "2 events  ·  0.5s");
}

TEST(MacroRows, LabelsAndListedEvents) {
  struct Case {
    std::shared_ptr<EventRecord> event;
    std::string label;
    bool listed;
  };
  const Case cases[] = {
      {click(true), "Left click", true},
      {click(false), "Left click", false},
      {rec({{"type", "click"}, {"button", "RIGHT"}}), "Right click", true},
      {click(true, 0, 0, 0, MouseButton::Middle), "Middle click", true},
      {click(true, 0, 0, 0, MouseButton{9}), "Button9 click", true},
      {rec({{"type", "click"}}), "Left click", true},  // button and pressed missing
      {key(EventKind::KeyPressed, "a"), "Key: a", true},
      {key(EventKind::KeyReleased, "a"), "key_release", false},
      {rec({{"type", "key_press"}}), "Key: ", true},
      {rec({{"type", "scroll"}, {"dy", 1}}), "Scroll ↑", true},
      {rec({{"type", "scroll"}, {"dy", -1}}), "Scroll ↓", true},
      {rec({{"type", "scroll"}}), "Scroll ↓", true},
      {move(1, 2), "move", false},
      {rec({{"type", "wave"}}), "wave", false},
      {rec(json::object()), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event->to_json().dump());
    EXPECT_EQ(action_label(*c.event), c.label);
    EXPECT_EQ(is_listed(*c.event), c.listed);
  }
}

TEST(MacroDelays, InitKeepsOwnValuesAndCommitFallsBack) {
  EventList events{click(true), rec({{"type", "click"}, {"fast_delay_ms", 40}})};
  init_fast_delays(events);
  EXPECT_EQ(events[0]->fast_delay_ms(), -1);
  EXPECT_TRUE(events[0]->has_fast_delay_ms());
  EXPECT_EQ(events[1]->fast_delay_ms(), 40);

  struct Case {
    const char* text;
    std::int64_t own;
    std::int64_t stored;
  };
  const Case cases[] = {
      {"12.9", -1, 12}, {"-5", 7, 0},     {"-0.5", -1, 0}, {" 30 ", -1, 30},  {"abc", -1, 150},
      {"abc", 20, 20},  {"inf", -1, 150}, {"1e400", 5, 5}, {"1e30", -1, 150}, {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = click(true);
    e->set_fast_delay_ms(c.own);
    EXPECT_EQ(committed_fast_delay(c.text, *e, 150), c.stored);
  }
}

TEST(MacroRunButtonClick, CutsTheStartingReleaseAndTheStoppingClick) {
  const QRect button(100, 100, 50, 40);
  const EventList recorded{
      click(false, 120, 110, 5),  // the release of the click that started it
      move(300, 300, 40),
      click(true, 300, 300, 100),
      click(false, 300, 300, 50),
      key(EventKind::KeyPressed, "a", 20),
      key(EventKind::KeyReleased, "a", 10),
      move(125, 115, 200),
      click(true, 125, 115, 300),  // the stopping click
      click(false, 125, 115, 60),
  };
  const EventList both = without_run_button_click(recorded, button, true, true);
  ASSERT_EQ(both.size(), 6u);
  EXPECT_EQ(both.front()->fields().kind, EventKind::Move);
  EXPECT_EQ(both.front()->fields().delay_ms, 45) << "the dropped release's time stays";
  EXPECT_EQ(both.back()->fields().kind, EventKind::Move) << "the pointer's way there stays";

  // Only the stopping click, e.g. a recording started by the hotkey.
  EXPECT_EQ(without_run_button_click(recorded, button, false, true).size(), 7u);
  EXPECT_EQ(without_run_button_click(recorded, button, false, false).size(), recorded.size());

  // Presses elsewhere stay: the last press is not on the button.
  const EventList elsewhere{click(true, 10, 10), click(false, 10, 10)};
  EXPECT_EQ(without_run_button_click(elsewhere, button, true, true).size(), 2u);
  // A release on the button after a press of the recording is the user's.
  const EventList pressed_first{click(true, 120, 110), click(false, 120, 110), move(0, 0)};
  EXPECT_EQ(without_run_button_click(pressed_first, button, true, false).size(), 3u);
}

}  // namespace
}  // namespace corvalt::macro
