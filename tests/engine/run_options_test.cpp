// Run options that need no display: the random offset's draws and pacing
// (with the fake input service's timestamps) and the safety stop's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "engine/auto_action.h"
#include "engine/safety_stop.h"
#include "engine_test_util.h"

namespace corvalt::test {
namespace {

TEST(RandomOffsetTest, DrawsStayWithinTheOffsetAndCentreOnTheInterval) {
  struct Case {
    std::int64_t interval, offset, lo, hi;
  };
  const Case cases[] = {
      {100, 30, 70, 130}, {10, 50, 0, 20},  // the offset is limited to the interval
      {5, 5, 0, 10},                        // never below 0
      {100, 0, 100, 100}, {0, 20, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.interval) + " +- " + std::to_string(c.offset));
    std::mt19937_64 rng(7);
    std::int64_t lo = INT64_MAX, hi = INT64_MIN, sum = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      const auto w = offset_wait_ms(c.interval, c.offset, rng);
      lo = std::min(lo, w);
      hi = std::max(hi, w);
      sum += w;
    }
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_NEAR(static_cast<double>(sum) / n, c.interval, 0.02 * c.interval + 0.01);
  }
}

// Over a few hundred waits of a real run the clicks keep the interval on
// average while the single waits spread over the whole offset.
TEST(RandomOffsetTest, RunKeepsTheIntervalOnAverage) {
  FakeInput input;
  AutoAction runner(input);
  DoneProbe done;
  const int waits = 300;
  runner.start(RunRequest{.action = ActionKind::Click,
                          .interval_ms = 10,
                          .count = waits + 1,
                          .random_offset_ms = 10},
               done.callback());
  ASSERT_TRUE(done.wait(milliseconds(30000)));
  auto clicks = calls_of(input, {CallKind::Click});
  ASSERT_EQ(clicks.size(), static_cast<std::size_t>(waits + 1));
  std::vector<double> gaps;
  for (std::size_t i = 1; i < clicks.size(); ++i)
    gaps.push_back(ms_between(clicks[i - 1].at, clicks[i].at));
  const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / waits;
  EXPECT_NEAR(mean, 10.0, 1.5);
  const auto short_ones = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g < 5; });
  const auto long_ones = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 15; });
  // Uniform over 0..20 puts about a quarter below 5 and a quarter above 15.
  EXPECT_GT(short_ones, waits / 10);
  EXPECT_GT(long_ones, waits / 10);
}

TEST(SafetyStopTest, OnlyTheUsersMovesBeyondTheLimitTrip) {
  int trips = 0;
  SafetyStop stop({100, 100}, [&] { ++trips; });
  // The run's own moves, reported after it noted them, even far ones.
  stop.own_move([] { return Point{600, 400}; });
  stop.own_move([] { return Point{100, 100}; });
  stop.reported({600, 400});
  stop.reported({100, 100});
  EXPECT_EQ(trips, 0);
  // The user's small steps add up from where the run left the pointer.
  stop.reported({112, 116});  // 20 px
  EXPECT_EQ(trips, 0);
  stop.reported({125, 118});  // 31 px in all
  EXPECT_EQ(trips, 1);
  stop.reported({400, 400});
  EXPECT_EQ(trips, 1);
  EXPECT_TRUE(stop.tripped());

  // A noted position that the server never reported (the pointer was
  // already there) does not make a later user move to it the run's own.
  SafetyStop late({0, 0}, [&] { ++trips; });
  late.own_move([] { return Point{50, 50}; });
  late.own_move([] { return Point{300, 300}; });
  late.reported({300, 300});
  late.reported({50, 50});
  EXPECT_EQ(trips, 2);
}

TEST(SafetyStopTest, RunThatCannotListenEndsAtOnce) {
  FakeInput input;
  input.fail_listening(true);
  AutoAction runner(input);
  DoneProbe done;
  runner.start(RunRequest{.action = ActionKind::Click, .interval_ms = 10, .safety_stop = true},
               done.callback());
  ASSERT_TRUE(done.wait());
  EXPECT_FALSE(runner.running());
  EXPECT_EQ(input.count(CallKind::Click), 0u);
}

}  // namespace
}  // namespace corvalt::test
