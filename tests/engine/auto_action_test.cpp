#include "engine/auto_action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "engine_test_util.h"

namespace corvalt::test {
namespace {

class AutoActionTest : public ::testing::Test {
 protected:
  FakeInput input;
  std::unique_ptr<AutoAction> runner = std::make_unique<AutoAction>(input);

  // Destroys the runner (stopping and joining its workers) and returns how
  // long that took.
  double destroy_runner() {
    auto t0 = Clock::now();
    runner.reset();
    return ms_between(t0, Clock::now());
  }
};

TEST_F(AutoActionTest, ClickCountThreeClicksThriceThenCallsBackOnce) {
  DoneProbe done;
  auto t0 = Clock::now();
  runner->start(RunRequest{.action = ActionKind::Click,
                           .mouse_button = MouseButton::Right,
                           .interval_ms = 100,
                           .count = 3},
                done.callback());
  EXPECT_TRUE(runner->running());
  ASSERT_TRUE(done.wait());
  EXPECT_FALSE(runner->running());

  auto clicks = calls_of(input, {CallKind::Click});
  ASSERT_EQ(clicks.size(), 3u);
  for (const auto& c : clicks) EXPECT_EQ(c.button, MouseButton::Right);
  // One interval after each click (paced from the start), none after the last.
  EXPECT_GE(ms_between(t0, clicks[1].at), 99);
  EXPECT_GE(ms_between(t0, clicks[2].at), 199);
  // A sleep after the last click would put the callback 100 ms later.
  EXPECT_LT(ms_between(clicks[2].at, done.at()), 80);

  destroy_runner();
  EXPECT_EQ(done.calls(), 1);
  EXPECT_EQ(input.count(CallKind::Click), 3u);
}

TEST_F(AutoActionTest, CountOfOneOrLessGivesOneAction) {
  for (std::int64_t count : {1, 0, -5}) {
    FakeInput in;
    DoneProbe done;
    {
      AutoAction r(in);
      r.start(RunRequest{.action = ActionKind::Click, .interval_ms = 10, .count = count},
              done.callback());
      ASSERT_TRUE(done.wait());
    }
    EXPECT_EQ(in.count(CallKind::Click), 1u) << "count " << count;
    EXPECT_EQ(done.calls(), 1);
  }
}

TEST_F(AutoActionTest, StartWhileRunningChangesNothing) {
  DoneProbe first, second;
  runner->start(RunRequest{.action = ActionKind::Click, .interval_ms = 40, .count = 3},
                first.callback());
  runner->start(
      RunRequest{.action = ActionKind::Key, .key_combo = {"b"}, .interval_ms = 0, .count = 100},
      second.callback());
  runner->play_macro(EventList{}, PlayRequest{.interval_ms = 0, .count = 5}, second.callback());
  ASSERT_TRUE(first.wait());
  destroy_runner();
  EXPECT_EQ(first.calls(), 1);
  EXPECT_EQ(second.calls(), 0);
  EXPECT_EQ(input.texts(), (std::vector<std::string>{"click left", "click left", "click left"}));
}

TEST_F(AutoActionTest, KeyCombinationPressesModifiersThenTriggerAndReleasesInReverse) {
  struct Case {
    KeyCombo combo;
    std::vector<std::string> expected;
  } cases[] = {
      {{"ctrl", "shift", "a"},
       {"press ctrl", "press shift", "press a", "release a", "release shift", "release ctrl"}},
      {{"f6"}, {"press f6", "release f6"}},
      // Only a hand-edited settings file can hold an empty combination; it
      // presses space, as an empty key name does.
      {{}, {"press space", "release space"}},
  };
  for (const auto& c : cases) {
    FakeInput in;
    DoneProbe done;
    {
      AutoAction r(in);
      r.start(
          RunRequest{.action = ActionKind::Key, .key_combo = c.combo, .interval_ms = 0, .count = 1},
          done.callback());
      ASSERT_TRUE(done.wait());
    }
    EXPECT_EQ(in.texts(), c.expected);
  }
}

// A press held until the run stops: one press, nothing while it is held
// (whatever the interval, count or click type say), the release when the run
// ends, however it ends; the pointer goes back after a fixed point's release.
TEST_F(AutoActionTest, HoldUntilStoppedPressesOnceAndReleasesWhenTheRunEnds) {
  enum class End { Stop, TimeLimit, RunnerDestroyed };
  struct Case {
    const char* what;
    RunRequest request;
    End end;
    std::vector<std::string> held;  // the calls while held, position reads left out
    std::vector<std::string> after;
  } cases[] = {
      {"click, stopped",
       {.action = ActionKind::Click,
        .mouse_button = MouseButton::Right,
        .interval_ms = 1,
        .count = 5,
        .click_type = ClickType::Double,
        .hold_ms = 10,
        .hold_until_stopped = true},
       End::Stop,
       {"down right"},
       {"down right", "up right"}},
      {"click at a point, time limit",
       {.action = ActionKind::Click,
        .interval_ms = 1,
        .duration_ms = 150,
        .fixed_point = Point{40, 50},
        .hold_until_stopped = true},
       End::TimeLimit,
       {"move 40 50", "down left"},
       {"move 40 50", "down left", "up left", "move 7 8"}},
      {"keys, runner destroyed",
       {.action = ActionKind::Key,
        .key_combo = {"ctrl", "shift", "a"},
        .interval_ms = 1,
        .hold_until_stopped = true},
       End::RunnerDestroyed,
       {"press ctrl", "press shift", "press a"},
       {"press ctrl", "press shift", "press a", "release a", "release shift", "release ctrl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeInput in;
    in.set_pointer({7, 8});
    DoneProbe done;
    auto r = std::make_unique<AutoAction>(in);
    r->start(c.request, done.callback());
    ASSERT_TRUE(in.wait_until(
        [&](const std::vector<InputCall>& log) {
          return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const auto& k) {
                   return k.kind != CallKind::Position;
                 })) >= c.held.size();
        },
        milliseconds(2000)));
    std::this_thread::sleep_for(milliseconds(c.end == End::TimeLimit ? 20 : 60));
    EXPECT_EQ(in.texts(), c.held);
    switch (c.end) {
      case End::Stop:
        r->stop();
        EXPECT_TRUE(r->wait_idle(2000));
        break;
      case End::TimeLimit:
        ASSERT_TRUE(done.wait());
        break;
      case End::RunnerDestroyed:
        r.reset();
        break;
    }
    EXPECT_EQ(in.texts(), c.after);
    r.reset();
    // Only a run that ended by itself reports its end.
    EXPECT_EQ(done.calls(), c.end == End::TimeLimit ? 1 : 0);
  }
}

TEST_F(AutoActionTest, TimedRunWithIntervalLongerThanLimitActsOnceAndEndsAfterOneInterval) {
  DoneProbe done;
  auto t0 = Clock::now();
  runner->start(RunRequest{.action = ActionKind::Click,
                           .interval_ms = 300,
                           .wiggle_shape = WiggleShape::Heart,
                           .duration_ms = 100},
                done.callback());
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(input.count(CallKind::Click), 1u);
  EXPECT_GE(ms_between(t0, done.at()), 290);
  EXPECT_FALSE(runner->running());
}

TEST_F(AutoActionTest, StopDuringLongIntervalEndsTheWorkerAtOnceWithoutCallback) {
  DoneProbe done;
  runner->start(RunRequest{.action = ActionKind::Click, .interval_ms = 10000}, done.callback());
  ASSERT_TRUE(input.wait_for(CallKind::Click, 1, milliseconds(2000)));
  runner->stop();
  EXPECT_FALSE(runner->running());
  // The destructor joins the worker, which must wake from its 10 s wait.
  EXPECT_LT(destroy_runner(), 1000);
  EXPECT_EQ(done.calls(), 0);
  EXPECT_EQ(input.count(CallKind::Click), 1u);
}

TEST_F(AutoActionTest, RunStartedRightAfterAStopGetsNothingFromTheOldWorker) {
  DoneProbe old_done, new_done;
  // The old worker is blocked inside its second click when the stop and the
  // new start happen; it must not act again nor take the new callback.
  std::atomic<int> clicks{0};
  std::mutex gate;
  std::unique_lock hold(gate);
  input.on_call([&](const InputCall& c) {
    if (c.kind == CallKind::Click && ++clicks == 2) std::lock_guard wait_here(gate);
  });
  runner->start(RunRequest{.action = ActionKind::Click, .interval_ms = 1}, old_done.callback());
  ASSERT_TRUE(input.wait_for(CallKind::Click, 2, milliseconds(2000)));
  runner->stop();
  runner->start(
      RunRequest{.action = ActionKind::Key, .key_combo = {"b"}, .interval_ms = 50, .count = 2},
      new_done.callback());
  hold.unlock();  // the old worker goes on from inside its click
  ASSERT_TRUE(new_done.wait());
  destroy_runner();

  EXPECT_EQ(old_done.calls(), 0);
  EXPECT_EQ(new_done.calls(), 1);
  EXPECT_EQ(input.count(CallKind::Click), 2u);
  EXPECT_EQ(input.count(CallKind::KeyDown), 2u);
}

TEST_F(AutoActionTest, WaitIdleAfterAStopReturnsOnceTheWorkerHasLetGoOfItsKeys) {
  // The worker is held inside the second press of "b", with "ctrl" down,
  // when the stop comes.
  std::atomic<int> presses{0};
  std::mutex gate;
  std::unique_lock hold(gate);
  input.on_call([&](const InputCall& c) {
    if (c.kind == CallKind::KeyDown && ++presses == 4) std::lock_guard wait_here(gate);
  });
  runner->start(
      RunRequest{.action = ActionKind::Key, .key_combo = {"ctrl", "b"}, .interval_ms = 1});
  ASSERT_TRUE(input.wait_for(CallKind::KeyDown, 3, milliseconds(2000)));
  runner->stop();
  EXPECT_FALSE(runner->wait_idle(50)) << "the worker is still inside a press";
  hold.unlock();
  EXPECT_TRUE(runner->wait_idle(2000));
  // It finished the combination it was in and started no other.
  EXPECT_EQ(input.count(CallKind::KeyDown), 4u);
  EXPECT_EQ(input.count(CallKind::KeyUp), 4u);
  EXPECT_TRUE(runner->wait_idle(0));
}

TEST_F(AutoActionTest, HeartWiggleCountTwoSetsEveryPointTwiceThenReturnsToOrigin) {
  input.set_pointer({500, 400});
  DoneProbe done;
  runner->start(RunRequest{.action = ActionKind::Wiggle,
                           .interval_ms = 1,
                           .count = 2,
                           .wiggle_shape = WiggleShape::Heart},
                done.callback());
  ASSERT_TRUE(done.wait());
  auto moves = calls_of(input, {CallKind::SetPosition});
  ASSERT_EQ(moves.size(), 161u);
  auto path = wiggle_path(WiggleShape::Heart);
  for (std::size_t i = 0; i < 160; ++i) {
    EXPECT_EQ(moves[i].x, 500 + path[i % 80].x) << i;
    EXPECT_EQ(moves[i].y, 400 + path[i % 80].y) << i;
  }
  EXPECT_EQ(input.pointer(), (Point{500, 400}));
  EXPECT_LE(moves.back().at, done.at());
  destroy_runner();
  EXPECT_EQ(done.calls(), 1);
}

TEST_F(AutoActionTest, StoppedWiggleReturnsToOriginAtOnce) {
  input.set_pointer({100, 100});
  DoneProbe done;
  runner->start(
      RunRequest{
          .action = ActionKind::Wiggle, .interval_ms = 10000, .wiggle_shape = WiggleShape::Circle},
      done.callback());
  ASSERT_TRUE(input.wait_for(CallKind::SetPosition, 1, milliseconds(2000)));
  EXPECT_EQ(input.pointer(), (Point{125, 100}));
  runner->stop();
  ASSERT_TRUE(input.wait_for(CallKind::SetPosition, 2, milliseconds(1000)));
  EXPECT_EQ(input.pointer(), (Point{100, 100}));
  destroy_runner();
  EXPECT_EQ(input.count(CallKind::SetPosition), 2u);
  EXPECT_EQ(done.calls(), 0);
}

TEST_F(AutoActionTest, InputFailureEndsTheRunLikeAFinishedOne) {
  struct Case {
    const char* action;
    std::size_t good_calls;
  } cases[] = {{"click", 3}, {"key", 4}, {"wiggle", 0}, {"wiggle", 5}};
  for (const auto& c : cases) {
    FakeInput in;
    in.fail_after(c.good_calls);
    DoneProbe done;
    AutoAction r(in);
    r.start(RunRequest{.action = *parse_action_kind(c.action),
                       .key_combo = {"ctrl", "x"},
                       .interval_ms = 1,
                       .wiggle_shape = WiggleShape::Circle},
            done.callback());
    ASSERT_TRUE(done.wait()) << c.action << " " << c.good_calls;
    EXPECT_FALSE(r.running());
    EXPECT_EQ(done.calls(), 1);
    // The reason is kept for the window to show.
    EXPECT_EQ(r.failure(), "fake input: synthesis fails") << c.action;
    // A new run can start afterwards, and has no failure to report.
    in.fail_synthesis(false);
    DoneProbe again;
    r.start(RunRequest{.action = ActionKind::Click, .interval_ms = 0, .count = 1},
            again.callback());
    EXPECT_TRUE(again.wait());
    EXPECT_FALSE(r.failure());
  }
}

}  // namespace
}  // namespace corvalt::test
