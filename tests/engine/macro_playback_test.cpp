#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/auto_action.h"
#include "engine_test_util.h"

namespace corvalt::test {
namespace {

using json = nlohmann::ordered_json;

std::shared_ptr<EventRecord> rec(json j) {
  return std::make_shared<EventRecord>(std::move(j));
}

json key(const char* type, const std::string& name, std::int64_t delay = 0,
         std::int64_t fast = -1) {
  return {{"type", type}, {"delay_ms", delay}, {"key", name}, {"fast_delay_ms", fast}};
}
json click(int x, int y, const std::string& button, bool pressed, std::int64_t delay = 0,
           std::int64_t fast = -1) {
  return {{"type", "click"},    {"delay_ms", delay},    {"x", x}, {"y", y}, {"button", button},
          {"pressed", pressed}, {"fast_delay_ms", fast}};
}
json move(int x, int y, std::int64_t delay = 0) {
  return {{"type", "move"}, {"delay_ms", delay}, {"x", x}, {"y", y}};
}

EventList list(std::initializer_list<json> items) {
  EventList out;
  for (const auto& j : items) out.push_back(rec(j));
  return out;
}

// The synthesis calls other than pointer reads, with their times in ms from
// t0 (by default, from the first of them).
struct Timeline {
  std::vector<std::string> texts;
  std::vector<double> at;
};
Timeline timeline(const FakeInput& input, std::optional<Clock::time_point> start = std::nullopt) {
  Timeline t;
  auto calls = input.calls();
  Clock::time_point t0 = start.value_or(Clock::time_point());
  bool first = !start;
  for (const auto& c : calls) {
    if (c.kind == CallKind::Position) continue;
    if (first) t0 = c.at, first = false;
    t.texts.push_back(c.text());
    t.at.push_back(ms_between(t0, c.at));
  }
  return t;
}

// Each action at or after its scheduled time, and not far behind it. A
// loaded machine now and then wakes the worker late, so a pass with a late
// action is played again, up to three times; an action played early, or a
// schedule whose waits add up, fails every pass. Returns the last pass.
Timeline expect_schedule(const std::function<Timeline()>& play_pass,
                         const std::vector<double>& nominal) {
  Timeline t;
  for (int pass = 0; pass < 3; ++pass) {
    t = play_pass();
    EXPECT_EQ(t.at.size(), nominal.size());
    if (t.at.size() != nominal.size()) return t;
    bool late = false;
    for (std::size_t i = 0; i < nominal.size(); ++i) {
      EXPECT_GE(t.at[i], nominal[i] - 1) << t.texts[i] << " #" << i;
      late = late || t.at[i] > nominal[i] + 60;
    }
    if (!late) return t;
  }
  for (std::size_t i = 0; i < nominal.size(); ++i)
    EXPECT_LE(t.at[i], nominal[i] + 60) << t.texts[i] << " #" << i;
  return t;
}

class PlaybackTest : public ::testing::Test {
 protected:
  FakeInput input;
  std::unique_ptr<AutoAction> runner = std::make_unique<AutoAction>(input);
  Clock::time_point started;

  void play(EventList events, std::int64_t interval, std::optional<std::int64_t> count, bool exact,
            std::int64_t action_delay = 0) {
    DoneProbe done;
    input.clear();
    input.set_pointer({0, 0});
    started = Clock::now();
    runner->play_macro(std::move(events),
                       PlayRequest{.interval_ms = interval,
                                   .count = count,
                                   .exact = exact,
                                   .action_delay_ms = action_delay},
                       done.callback());
    ASSERT_TRUE(done.wait());
    runner.reset();
    EXPECT_EQ(done.calls(), 1);
  }
};

TEST_F(PlaybackTest, FastFormSkipsMovesAndPacesByActionAndReleaseDelays) {
  const auto t = expect_schedule(
      [&] {
        play(list({move(1, 1), click(10, 20, "left", true, 0, -1), move(2, 2),
                   click(30, 40, "left", false), key("key_press", "a", 0, 250),
                   key("key_release", "a")}),
             0, 1, false, 100);
        return timeline(input, started);
      },
      {0, 0, 30, 280, 310});
  // The release plays where the pointer is; the press is the first action
  // of the pass and does not wait.
  EXPECT_EQ(t.texts, (std::vector<std::string>{"move 10 20", "down left", "up left", "press a",
                                               "release a"}));
}

TEST_F(PlaybackTest, FirstActionOfEveryPassPlaysAtOnceEvenAfterALeadingRelease) {
  const auto t = expect_schedule(
      [&] {
        play(
            list({key("key_release", "x"), key("key_press", "b", 0, 500), key("key_release", "b")}),
            0, 2, false, 400);
        return timeline(input, started);
      },
      {30, 30, 60, 90, 90, 120});
  EXPECT_EQ(t.texts, (std::vector<std::string>{"release x", "press b", "release b", "release x",
                                               "press b", "release b"}));
}

TEST_F(PlaybackTest, FastDelayZeroPlaysAtOnceAndMinusOneFollowsTheActionDelay) {
  // The presses, then their releases when the run ends.
  const auto t = expect_schedule(
      [&] {
        play(list({key("key_press", "a"), key("key_press", "b", 0, 0), key("key_press", "c", 0, -1),
                   key("key_press", "d", 0, 40)}),
             0, 1, false, 80);
        return timeline(input, started);
      },
      {0, 0, 80, 120, 120, 120, 120, 120});
  ASSERT_EQ(t.texts.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(t.texts.begin(), t.texts.begin() + 4),
            (std::vector<std::string>{"press a", "press b", "press c", "press d"}));
}

TEST_F(PlaybackTest, MissingFieldsTakeTheirDefaults) {
  play(list({json{{"type", "click"}, {"x", 1}, {"y", 2}, {"button", "button9"}},
             json{{"type", "click"}, {"x", 1}, {"y", 2}, {"button", "right"}},
             json{{"type", "click"}, {"x", 3}, {"y", 4}, {"pressed", false}},
             json{{"type", "key_press"}}, json{{"type", "key_release"}},
             json{{"type", "hover"}, {"x", 1}, {"y", 2}},
             json{{"type", "scroll"}, {"x", 5}, {"y", 6}, {"dy", -2}}}),
       0, 1, true);
  // Unknown buttons play the left button, "pressed" defaults to a press,
  // a key event without "key" plays space, unknown types do nothing.
  EXPECT_EQ(input.texts(),
            (std::vector<std::string>{"move 1 2", "down left", "down right", "move 3 4", "up left",
                                      "press space", "release space", "move 5 6", "scroll 0 -2",
                                      "up right"}));
}

// The pointer is moved before each mouse event, unless it is already there:
// a motion that moves nothing still reaches applications.
TEST_F(PlaybackTest, ExactFormWaitsEachRecordedDelayAndMovesThePointerOnlyWhereItIsNot) {
  const auto t = expect_schedule(
      [&] {
        play(list({move(5, 5, 50), click(6, 6, "middle", true, 40), move(7, 7, 30),
                   click(8, 8, "middle", false, 20), click(8, 8, "left", true, 10),
                   click(8, 8, "left", false, 10)}),
             0, 1, true);
        return timeline(input, started);
      },
      {50, 90, 90, 120, 140, 140, 150, 160});
  EXPECT_EQ(t.texts, (std::vector<std::string>{"move 5 5", "move 6 6", "down middle", "move 7 7",
                                               "move 8 8", "up middle", "down left", "up left"}));
}

TEST_F(PlaybackTest, CountThreeWaitsTheRepeatDelayBetweenPassesOnly) {
  DoneProbe done;
  runner->play_macro(list({key("key_press", "a"), key("key_release", "a")}),
                     PlayRequest{.interval_ms = 150, .count = 3, .exact = true}, done.callback());
  ASSERT_TRUE(done.wait());
  auto presses = calls_of(input, {CallKind::KeyDown});
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_GE(ms_between(presses[0].at, presses[1].at), 145);
  EXPECT_GE(ms_between(presses[1].at, presses[2].at), 145);
  EXPECT_LT(ms_between(presses[2].at, done.at()), 100);
  runner.reset();
  EXPECT_EQ(done.calls(), 1);
  EXPECT_EQ(input.count(CallKind::KeyUp), 3u);
}

TEST_F(PlaybackTest, TimeLimitEndsAfterThePassAndItsRepeatDelay) {
  DoneProbe done;
  auto t0 = Clock::now();
  runner->play_macro(list({key("key_press", "a", 300), key("key_release", "a")}),
                     PlayRequest{.interval_ms = 200, .duration_ms = 100, .exact = true},
                     done.callback());
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(input.count(CallKind::KeyDown), 1u);
  EXPECT_GE(ms_between(t0, done.at()), 490);
  runner.reset();
  EXPECT_EQ(done.calls(), 1);
}

TEST_F(PlaybackTest, StopInsideALongPauseEndsAtOnceWithoutCallbackAndReleasesWhatIsHeld) {
  DoneProbe done;
  runner->play_macro(
      list({key("key_press", "ctrl_l"), click(5, 5, "left", true), key("key_press", "c", 10000),
            key("key_release", "c"), key("key_release", "ctrl_l")}),
      PlayRequest{.interval_ms = 0, .exact = true}, done.callback());
  ASSERT_TRUE(input.wait_for(CallKind::MouseDown, 1, milliseconds(2000)));
  auto t0 = Clock::now();
  runner->stop();
  EXPECT_FALSE(runner->running());
  runner.reset();  // joins the worker
  EXPECT_LT(ms_between(t0, Clock::now()), 500);
  EXPECT_EQ(done.calls(), 0);
  // The held button and key are released in reverse order of pressing; the
  // event after the pause never plays.
  EXPECT_EQ(input.texts(), (std::vector<std::string>{"press ctrl_l", "move 5 5", "down left",
                                                     "up left", "release ctrl_l"}));
}

TEST_F(PlaybackTest, ChangedFastDelayTakesEffectAtTheEventsNextTurn) {
  auto events = list({key("key_press", "a"), key("key_press", "b", 0, 300)});
  auto b = events[1];
  DoneProbe done;
  const auto t0 = Clock::now();
  runner->play_macro(
      events, PlayRequest{.interval_ms = 0, .count = 2, .exact = false, .action_delay_ms = 0},
      done.callback());
  ASSERT_TRUE(input.wait_for(CallKind::KeyDown, 1, milliseconds(2000)));
  // By now the worker is inside b's 300 ms wait, read before the change.
  std::this_thread::sleep_for(milliseconds(100));
  b->set_fast_delay_ms(0);
  ASSERT_TRUE(done.wait());
  auto p = calls_of(input, {CallKind::KeyDown});
  ASSERT_EQ(p.size(), 4u);
  // The wait runs from when a was due, which a slow (sanitized) build may
  // note some milliseconds before a's call is recorded: measure from t0.
  EXPECT_GE(ms_between(t0, p[1].at), 295);
  EXPECT_LT(ms_between(p[2].at, p[3].at), 100);
}

TEST_F(PlaybackTest, MalformedEventsSkipTheirActionAndTheRunGoesOn) {
  EventList events = list({
      json(5),                                                      // not an object
      json::array({1, 2}),                                          // not an object
      json{{"type", "move"}, {"x", 3}},                             // no y
      json{{"type", "click"}, {"pressed", true}},                   // no x, y
      json{{"type", "scroll"}, {"x", 1}, {"y", 1}, {"dx", "one"}},  // wrong type
      json{{"type", "key_press"}, {"key", 5}, {"delay_ms", 60}},    // wrong type, still waits
      json{{"type", 7}, {"delay_ms", 40}},                          // wrong type, still waits
      key("key_press", "z"),
  });
  events.push_back(nullptr);
  DoneProbe done;
  runner->play_macro(events, PlayRequest{.interval_ms = 0, .count = 2, .exact = true},
                     done.callback());
  ASSERT_TRUE(done.wait());
  auto t = timeline(input);
  EXPECT_EQ(t.texts, (std::vector<std::string>{"press z", "press z", "release z"}));
  // The wrongly typed records still waited their delays in the second pass.
  EXPECT_GE(t.at[1] - t.at[0], 95);
  EXPECT_EQ(done.calls(), 1);
}

TEST_F(PlaybackTest, FastReleaseNeedsNoPosition) {
  play(list({json{{"type", "click"}, {"button", "right"}, {"pressed", false}}}), 0, 1, false);
  EXPECT_EQ(input.texts(), (std::vector<std::string>{"up right"}));
}

TEST_F(PlaybackTest, WaitsFollowTheScheduleSoOversleepsDoNotAddUp) {
  EventList events;
  for (int i = 0; i < 200; ++i) events.push_back(rec(key("key_press", "a", 5)));
  DoneProbe done;
  auto t0 = Clock::now();
  runner->play_macro(events, PlayRequest{.interval_ms = 0, .count = 1, .exact = true},
                     done.callback());
  ASSERT_TRUE(done.wait());
  double total = ms_between(t0, done.at());
  EXPECT_GE(total, 995);
  EXPECT_LT(total, 1500);
}

}  // namespace
}  // namespace corvalt::test
