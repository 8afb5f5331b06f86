// The window's run control and hotkey bridge without widgets or an X server:
// the fake input service, and a QCoreApplication for the queued reports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "input/hotkey_listener.h"
#include "support/fake_input.h"
#include "ui/hotkey_bridge.h"
#include "ui/run_controller.h"

namespace corvalt {
namespace {

using namespace std::chrono_literals;
using test::CallKind;
using test::FakeInput;
using ui::RunController;

class UiThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "run_controller_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  // Runs the event loop until `done` holds or `ms` pass.
  static bool pump_until(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    return done();
  }

  static inline QCoreApplication* app_ = nullptr;
};

RunRequest clicks(std::int64_t interval_ms, std::optional<std::int64_t> count = {}) {
  RunRequest r;
  r.action = ActionKind::Click;
  r.interval_ms = interval_ms;
  r.count = count;
  return r;
}

using RunControllerTest = UiThread;

// A run that reaches its count reports once, on the UI thread; a stop
// reports at once and drops the run's own report.
TEST_F(RunControllerTest, ReportsTheEndOfARunOnceOnTheUiThread) {
  FakeInput input;
  RunController run(input);
  std::vector<RunController::State> seen;
  QObject::connect(&run, &RunController::state_changed, [&] {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    seen.push_back(run.state());
  });

  ASSERT_TRUE(run.start(clicks(5, 3)));
  EXPECT_FALSE(run.start(clicks(5))) << "a run is in progress";
  ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
  pump_until([] { return false; }, 100);
  EXPECT_EQ(seen, (std::vector{RunController::State::running, RunController::State::stopped}));
  EXPECT_EQ(input.count(CallKind::Click), 3u);

  seen.clear();
  ASSERT_EQ(run.toggle(clicks(20, 2)), RunController::State::running);
  EXPECT_EQ(run.toggle(clicks(20, 2)), RunController::State::stopped);
  ASSERT_TRUE(run.start(clicks(1000)));  // a later run, still going
  pump_until([] { return false; }, 150);
  EXPECT_TRUE(run.running()) << "the stopped run's report ended the later one";
  EXPECT_EQ(seen.size(), 3u);
  run.stop();
}

// A run cut short by a failure reports why, once, after its stopped state.
TEST_F(RunControllerTest, ARunEndedByAFailureReportsWhy) {
  FakeInput input;
  input.fail_after(2);
  RunController run(input);
  std::vector<QString> reasons;
  QObject::connect(&run, &RunController::run_failed,
                   [&](const QString& why) { reasons.push_back(why); });
  ASSERT_TRUE(run.start(clicks(1)));
  ASSERT_TRUE(pump_until([&] { return !reasons.empty(); }));
  pump_until([] { return false; }, 50);
  EXPECT_EQ(reasons, std::vector<QString>{"fake input: synthesis fails"});
  EXPECT_EQ(run.state(), RunController::State::stopped);
}

TEST_F(RunControllerTest, RecordingLoadsItsEventsAndPlaysThem) {
  FakeInput input;
  RunController run(input);
  PlayRequest once;
  once.count = 1;
  EXPECT_FALSE(run.play(once)) << "nothing loaded";

  ASSERT_TRUE(run.record({"f6"}, 5.0));
  EXPECT_EQ(run.state(), RunController::State::recording);
  EXPECT_FALSE(run.start(clicks(10))) << "no run while recording";
  input.push_click(10, 20, MouseButton::Left, true);
  input.push_click(10, 20, MouseButton::Left, false);
  EXPECT_EQ(run.finish_recording(), 2u);
  for (const auto& record : run.loaded_events()) EXPECT_EQ(record->fast_delay_ms(), -1);

  ASSERT_TRUE(run.play(once));
  ASSERT_TRUE(pump_until([&] { return run.state() == RunController::State::stopped; }));
  EXPECT_EQ(input.count(CallKind::MouseDown), 1u);

  // An abandoned recording leaves the loaded events alone.
  ASSERT_TRUE(run.record({}, 5.0));
  input.push_click(1, 1, MouseButton::Right, true);
  run.abandon_recording();
  EXPECT_FALSE(run.recording());
  EXPECT_EQ(run.loaded_events().size(), 2u);

  std::string error;
  input.fail_listening(true);
  EXPECT_FALSE(run.record({}, 5.0, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(run.recording());
}

using HotkeyBridgeTest = UiThread;

// The listener thread (here the pushing thread) only posts: the hotkey and
// the captured combination arrive when the UI thread runs its events.
TEST_F(HotkeyBridgeTest, HotkeyAndCapturesArriveQueuedOnTheUiThread) {
  FakeInput input;
  HotkeyListener listener(input);
  ui::HotkeyBridge bridge(listener);
  int presses = 0;
  std::vector<std::pair<ui::CaptureTarget, KeyCombo>> captured;
  QObject::connect(&bridge, &ui::HotkeyBridge::hotkey_pressed, [&] {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    ++presses;
  });
  QObject::connect(&bridge, &ui::HotkeyBridge::key_captured,
                   [&](ui::CaptureTarget t, const KeyCombo& c) { captured.emplace_back(t, c); });
  auto tap = [&](const Key& k) {
    std::thread([&] {
      input.push_key_press(k);
      input.push_key_release(k);
    }).join();
  };

  auto ctrl_f7 = [&] {
    std::thread([&] {
      input.push_key_press(Key::named("ctrl_l"));
      input.push_key_press(Key::named("f7"));
      input.push_key_release(Key::named("f7"));
      input.push_key_release(Key::named("ctrl_l"));
    }).join();
  };

  bridge.set_hotkey({"f6"});
  tap(Key::named("f6"));
  EXPECT_EQ(presses, 0) << "delivered before the UI thread ran its events";
  ASSERT_TRUE(pump_until([&] { return presses == 1; }));

  bridge.start_capture(ui::CaptureTarget::hotkey);
  EXPECT_EQ(bridge.capturing(), ui::CaptureTarget::hotkey);
  ctrl_f7();
  EXPECT_TRUE(captured.empty());
  ASSERT_TRUE(pump_until([&] { return captured.size() == 1; }));
  EXPECT_EQ(captured[0].first, ui::CaptureTarget::hotkey);
  EXPECT_EQ(captured[0].second, (KeyCombo{"ctrl", "f7"}));
  EXPECT_FALSE(bridge.capturing());
  EXPECT_EQ(presses, 1) << "the capture's own keys fired nothing";

  // The new hotkey works at once; the old one no longer does.
  tap(Key::named("f6"));
  ctrl_f7();
  ASSERT_TRUE(pump_until([&] { return presses == 2; }));
  pump_until([] { return false; }, 50);
  EXPECT_EQ(presses, 2);
  listener.stop();
}

}  // namespace
}  // namespace corvalt
