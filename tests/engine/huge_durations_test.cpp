// Millisecond counts far beyond the clock's range: a wait that long lasts
// until the run is stopped, and a time limit that long is no limit. A plain
// conversion to the clock's nanoseconds overflows and turned such waits into
// ones already over (a click run racing as fast as the machine allows) and
// such limits into ones already passed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/auto_action.h"
#include "engine/clock_time.h"
#include "engine_test_util.h"

namespace corvalt::test {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Huge values: beyond the clock's range outright, or in range as a duration
// but not when added to the current time.
constexpr std::int64_t kHuge[] = {10'000'000'000'000, 9'223'372'036'854, kMax};

TEST(ClockTime, ConversionsSaturateAtTheClocksRange) {
  const auto now = EngineClock::now();
  EXPECT_EQ(clock_duration(1500), std::chrono::milliseconds(1500));
  EXPECT_EQ(clock_duration(0), EngineClock::duration::zero());
  EXPECT_EQ(clock_duration(kMax), EngineClock::duration::max());
  EXPECT_EQ(clock_duration(std::numeric_limits<std::int64_t>::min()), EngineClock::duration::min());
  EXPECT_EQ(clock_after(now, 20), now + std::chrono::milliseconds(20));
  for (std::int64_t ms : kHuge) {
    EXPECT_EQ(clock_after(now, ms), EngineClock::time_point::max()) << ms;
    EXPECT_EQ(deadline_after(now, ms), std::nullopt) << ms;
  }
  EXPECT_EQ(deadline_after(now, 0), std::nullopt);
  EXPECT_EQ(deadline_after(now, 250), now + std::chrono::milliseconds(250));
  EXPECT_EQ(clock_add(EngineClock::time_point::max(), std::chrono::seconds(1)),
            EngineClock::time_point::max());
}

TEST(HugeDurations, HugeIntervalActsOnceThenWaitsUntilStopped) {
  for (const char* kind : {"click", "key", "wiggle"}) {
    for (std::int64_t ms : kHuge) {
      FakeInput input;
      DoneProbe done;
      AutoAction runner(input);
      runner.start(RunRequest{.action = *parse_action_kind(kind),
                              .key_combo = {"a"},
                              .interval_ms = ms,
                              .wiggle_shape = WiggleShape::Circle},
                   done.callback());
      // The first action comes at once (as soon as the worker runs); then
      // nothing for as long as the test looks.
      EXPECT_TRUE(input.wait_until(
          [](const std::vector<InputCall>& calls) {
            return std::any_of(calls.begin(), calls.end(), [](const InputCall& c) {
              return c.kind == CallKind::Click || c.kind == CallKind::KeyDown ||
                     c.kind == CallKind::SetPosition;
            });
          },
          milliseconds(5000)))
          << kind << " " << ms;
      std::this_thread::sleep_for(milliseconds(150));
      EXPECT_TRUE(runner.running()) << kind << " " << ms;
      const auto acts =
          calls_of(input, {CallKind::Click, CallKind::KeyDown, CallKind::SetPosition});
      EXPECT_EQ(acts.size(), 1u) << kind << " " << ms;
      runner.stop();
      EXPECT_FALSE(runner.running());
      std::this_thread::sleep_for(milliseconds(20));
      EXPECT_EQ(done.calls(), 0);
    }
  }
}

TEST(HugeDurations, HugeTimeLimitIsNoLimit) {
  for (std::int64_t ms : kHuge) {
    FakeInput input;
    DoneProbe done;
    AutoAction runner(input);
    runner.start(RunRequest{.action = ActionKind::Click,
                            .interval_ms = 5,
                            .wiggle_shape = WiggleShape::Heart,
                            .duration_ms = ms},
                 done.callback());
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(runner.running()) << ms;
    EXPECT_GE(input.count(CallKind::Click), 5u) << ms;
    runner.stop();
    EXPECT_EQ(done.calls(), 0);
  }
}

TEST(HugeDurations, PlaybackWaitsAndLimitsSaturate) {
  using json = nlohmann::ordered_json;
  auto press = [](std::int64_t delay) {
    return std::make_shared<EventRecord>(
        json{{"type", "key_press"}, {"delay_ms", delay}, {"key", "a"}, {"fast_delay_ms", -1}});
  };
  for (std::int64_t ms : kHuge) {
    SCOPED_TRACE(ms);
    // A huge repeat delay: one pass, then a wait that a stop ends at once.
    {
      FakeInput input;
      AutoAction runner(input);
      runner.play_macro({press(0)}, PlayRequest{.interval_ms = ms});
      std::this_thread::sleep_for(milliseconds(150));
      EXPECT_TRUE(runner.running());
      EXPECT_EQ(input.count(CallKind::KeyDown), 1u);
    }
    // A huge recorded delay: nothing is played, the run waits.
    {
      FakeInput input;
      AutoAction runner(input);
      runner.play_macro({press(ms)}, PlayRequest{.interval_ms = 0});
      std::this_thread::sleep_for(milliseconds(150));
      EXPECT_TRUE(runner.running());
      EXPECT_EQ(input.count(CallKind::KeyDown), 0u);
    }
    // A huge time limit: passes go on.
    {
      FakeInput input;
      AutoAction runner(input);
      runner.play_macro({press(0)}, PlayRequest{.interval_ms = 5, .duration_ms = ms});
      std::this_thread::sleep_for(milliseconds(200));
      EXPECT_TRUE(runner.running());
      EXPECT_GE(input.count(CallKind::KeyDown), 5u);
    }
  }
}

}  // namespace
}  // namespace corvalt::test
