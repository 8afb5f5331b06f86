// Run control of the window against the real X server: the run button's
// looks, runs that end by themselves, stop requests, the order of toggle
// requests, and what closing the window writes.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_support.h"
#include "storage/config.h"
#include "support/fake_input.h"
#include "support/x_observer.h"
#include "theme/colors.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"

namespace corvalt {
namespace {

using namespace corvalt::test;

using test::make_app;
using test::settings_file;
using test::spin;
using test::wait_until;
using test::XObserver;

std::size_t key_presses(const XObserver& obs, unsigned long keysym) {
  std::size_t n = 0;
  for (const auto& e : obs.keys())
    if (e.kind == test::ObservedEvent::Kind::KeyDown && e.keysym == keysym) ++n;
  return n;
}

// A key run of "x" (harmless wherever it lands) with the given repeat mode.
void choose_key_run(App& app, const std::string& mode, std::int64_t interval_ms) {
  peer(app).cfg().key_to_press = {"x"};
  peer(app).choose_action(ActionKind::Key);
  peer(app).choose_repeat(*parse_repeat_mode(mode));
  peer(app).cfg().interval_ms = interval_ms;
  interval_entry(app)->setText(QString::number(interval_ms));
  // The choices refit the window right after; let that pass, so a short run
  // is not over before a test looks at it.
  spin(100);
}

bool looks_running(const App& app) {
  return run_button(app)->text() == "Stop" && run_button(app)->fill() == qc(RED) &&
         run_button(app)->hover() == qc(RED_HOVER);
}

bool looks_stopped(const App& app) {
  const auto [fill, hover] = glass_colors(app.config().accent());
  const QColor accent = qc(app.config().accent());
  return run_button(app)->text() == "Start" && run_button(app)->fill() == qc(fill) &&
         run_button(app)->hover() == qc(hover) && run_button(app)->border_color() == accent &&
         run_button(app)->border_width() == 1;
}

TEST(AppRun, FixedRunShowsStopThenStartByItself) {
  auto app = make_app();
  ASSERT_TRUE(looks_stopped(*app));
  // Long enough that a loaded machine cannot end the run before the test
  // has seen it running.
  choose_key_run(*app, "fixed", 300);
  count_entry(*app)->setText("3");
  XObserver obs;

  app->toggle();
  EXPECT_FALSE(looks_running(*app)) << "the toggle only posts";
  ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running(); }));
  EXPECT_TRUE(looks_running(*app));
  EXPECT_EQ(run_button(*app)->border_width(), 1);
  EXPECT_EQ(run_button(*app)->border_color(), qc(peer(*app).cfg().accent()));

  // The worker's completion notice restores the stopped look.
  ASSERT_TRUE(wait_until([&] { return looks_stopped(*app); }));
  EXPECT_FALSE(peer(*app).runner().running());
  spin(150);  // nothing more may arrive
  EXPECT_EQ(key_presses(obs, XK_x), 3u);
  EXPECT_EQ(peer(*app).cfg().repeat_count, 3);
  EXPECT_EQ(peer(*app).cfg().action_type, ActionKind::Key);
  EXPECT_EQ(peer(*app).cfg().repeat_mode, RepeatMode::Fixed);
}

TEST(AppRun, FixedCountTextFallsBackOrIsRaisedToOne) {
  auto app = make_app();
  struct Case {
    const char* text;
    std::int64_t stored_before;
    std::size_t presses;
    const char* shown_after;
  };
  for (const Case& c : {Case{"abc", 2, 2, "2"}, Case{"0", 10, 1, "1"}}) {
    SCOPED_TRACE(c.text);
    choose_key_run(*app, "fixed", 20);
    peer(*app).cfg().repeat_count = c.stored_before;
    count_entry(*app)->setText(c.text);
    XObserver obs;
    app->toggle();
    ASSERT_TRUE(
        wait_until([&] { return peer(*app).runner().running() || key_presses(obs, XK_x) > 0; }));
    ASSERT_TRUE(wait_until([&] { return looks_stopped(*app); }));
    spin(100);
    EXPECT_EQ(key_presses(obs, XK_x), c.presses);
    EXPECT_EQ(count_entry(*app)->text(), c.shown_after);
  }
}

TEST(AppRun, StopFromTheWindowShowsStartAtOnce) {
  auto app = make_app();
  choose_key_run(*app, "infinite", 20);
  XObserver obs;
  app->toggle();
  ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running(); }));
  ASSERT_TRUE(obs.wait_for([](const XObserver::Events& ev) { return ev.size() >= 4; }));

  peer(*app).do_toggle();  // what the posted request runs
  EXPECT_FALSE(peer(*app).runner().running());
  EXPECT_TRUE(looks_stopped(*app));
  spin(100);
  obs.clear();
  spin(150);
  EXPECT_EQ(key_presses(obs, XK_x), 0u) << "keys after the stop";
  EXPECT_TRUE(looks_stopped(*app));
}

// A run that the input service cannot carry on (a character the layout
// cannot type, a display gone) stops, and the window says why.
TEST(AppRun, ARunEndedByAFailureSaysWhyInTheWindow) {
  auto input = std::make_shared<FakeInput>();
  input->fail_after(3);
  auto app = make_app(input);
  choose_key_run(*app, "infinite", 5);
  app->toggle();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(wait_until([&] {
    box = app->findChild<QMessageBox*>("runFailedBox");
    return box && box->isVisible();
  }));
  EXPECT_EQ(box->text(), "The run stopped: fake input: synthesis fails");
  EXPECT_FALSE(peer(*app).runner().running());
  EXPECT_TRUE(looks_stopped(*app));
  box->accept();

  // A run stopped by the user has nothing to report.
  input->fail_synthesis(false);
  app->toggle();
  ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running(); }));
  peer(*app).do_toggle();
  spin(100);
  EXPECT_FALSE(app->findChild<QMessageBox*>("runFailedBox"));
}

// Runs that keep failing (starts from the command line, one after another)
// share one box, which shows the latest reason, instead of stacking boxes.
TEST(AppRun, RepeatedRunFailuresShareOneBox) {
  auto input = std::make_shared<FakeInput>();
  auto app = make_app(input);
  choose_key_run(*app, "infinite", 5);
  for (int attempt = 0; attempt < 4; ++attempt) {
    input->fail_after(2);
    const std::size_t calls = input->size();
    app->toggle();
    ASSERT_TRUE(
        wait_until([&] { return input->size() > calls && !peer(*app).runner().running(); }));
    spin(50);
  }
  const auto boxes = app->findChildren<QMessageBox*>();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->objectName(), "runFailedBox");
  EXPECT_TRUE(boxes[0]->isVisible());
  EXPECT_EQ(boxes[0]->text(), "The run stopped: fake input: synthesis fails");
  boxes[0]->accept();
  // Once it is closed, the next failure opens a box again.
  input->fail_after(2);
  app->toggle();
  ASSERT_TRUE(wait_until([&] {
    auto* box = app->findChild<QMessageBox*>("runFailedBox");
    return box && box->isVisible();
  }));
}

// Settings that cannot be saved while the window is open are said in the
// window, once: the user never reads standard error.
TEST(AppRun, SettingsThatCannotBeSavedAreSaidInTheWindowOnce) {
  auto app = make_app();
  // A regular file where the settings directory belongs: root cannot write
  // through it either.
  std::filesystem::remove_all(settings_file().parent_path());
  std::ofstream(settings_file().parent_path()) << "not a directory";
  testing::internal::CaptureStderr();
  // A changed choice, then the key or click that made it.
  const auto touch = [&](RepeatMode mode) {
    peer(*app).choose_repeat(mode);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(app.get(), &release);
  };
  touch(RepeatMode::Fixed);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(wait_until([&] {
    box = app->findChild<QMessageBox*>("settingsNotSavedBox");
    return box && box->isVisible();
  }));
  EXPECT_TRUE(box->text().startsWith("Your settings could not be saved:"))
      << box->text().toStdString();
  EXPECT_NE(box->text().indexOf(QString::fromStdString(settings_file().string())), -1);
  box->accept();
  spin(50);
  touch(RepeatMode::Timed);  // fails again: not said again
  spin(3000);
  EXPECT_FALSE(app->findChild<QMessageBox*>("settingsNotSavedBox"));
  testing::internal::GetCapturedStderr();
  std::filesystem::remove(settings_file().parent_path());
}

TEST(AppRun, RunButtonStartsAndStops) {
  auto app = make_app();
  choose_key_run(*app, "infinite", 50);
  test::real_click(run_button(*app));
  ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running(); }));
  EXPECT_TRUE(looks_running(*app));
  test::real_click(run_button(*app));
  ASSERT_TRUE(wait_until([&] { return !peer(*app).runner().running(); }));
  EXPECT_TRUE(looks_stopped(*app));
}

TEST(AppRun, TwoQuickTogglesStartThenStop) {
  auto app = make_app();
  choose_key_run(*app, "timed", 1000);
  peer(*app).cfg().repeat_mode = RepeatMode::Infinite;  // only a start copies the choice in
  app->toggle();
  app->toggle();
  spin(100);
  EXPECT_EQ(peer(*app).cfg().repeat_mode, RepeatMode::Timed) << "the first request started a run";
  EXPECT_FALSE(peer(*app).runner().running()) << "the second request stopped it";
  EXPECT_TRUE(looks_stopped(*app));
}

TEST(AppRun, ToggleFromAnotherThreadIsPosted) {
  auto app = make_app();
  choose_key_run(*app, "infinite", 50);
  std::thread([&] { app->toggle(); }).join();
  ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running(); }));
  std::thread([&] { app->toggle(); }).join();
  ASSERT_TRUE(wait_until([&] { return !peer(*app).runner().running(); }));
  EXPECT_TRUE(looks_stopped(*app));
}

TEST(AppRun, RequestsAndNoticesAfterTheWindowIsGoneDoNothing) {
  auto app = make_app();
  choose_key_run(*app, "fixed", 1);
  count_entry(*app)->setText("2");
  app->toggle();
  ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running() || looks_stopped(*app); }));
  app->toggle();  // posted, never run
  app.reset();    // the run's notice may still be in the queue
  spin(100);
}

TEST(AppClose, WritesTheSettingsFromTheControls) {
  auto app = make_app();
  ASSERT_FALSE(std::filesystem::exists(settings_file()));
  peer(*app).choose_repeat(RepeatMode::Fixed);
  count_entry(*app)->setText("7");
  duration_entry(*app)->setText("45");
  interval_entry(*app)->setText("250");
  app->close();
  ASSERT_TRUE(std::filesystem::exists(settings_file()));
  const Config saved = load_config();
  EXPECT_EQ(saved.repeat_mode, RepeatMode::Fixed);
  EXPECT_EQ(saved.repeat_count, 7);
  EXPECT_EQ(saved.repeat_duration_ms, 45000);
  EXPECT_EQ(saved.interval_ms, 250);
  EXPECT_EQ(saved.interval_ms_click, 250);
  // A second close request writes nothing more.
  std::filesystem::remove(settings_file());
  app->close();
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST(AppClose, InfiniteModeKeepsTheStoredCountButTakesTheDuration) {
  auto app = make_app();
  count_entry(*app)->setText("99");
  duration_entry(*app)->setText("12");
  app->close();
  const Config saved = load_config();
  EXPECT_EQ(saved.repeat_mode, RepeatMode::Infinite);
  EXPECT_EQ(saved.repeat_count, 10);
  EXPECT_EQ(saved.repeat_duration_ms, 12000);
}

TEST(AppClose, DuringARunWritesAndEndsTheRun) {
  auto app = make_app();
  choose_key_run(*app, "infinite", 10);
  XObserver obs;
  app->toggle();
  ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running(); }));
  ASSERT_TRUE(obs.wait_for_keys(4));
  app->close();
  EXPECT_FALSE(peer(*app).runner().running());
  EXPECT_EQ(load_config().action_type, ActionKind::Key);
  spin(50);
  obs.clear();
  spin(100);
  EXPECT_EQ(key_presses(obs, XK_x), 0u);
}

// The close of a window whose settings cannot be written: the box that
// appears (if any) is read and dismissed from a timer, so a box that should
// not appear fails the test instead of hanging it.
struct FailedClose {
  std::string err;
  QString box_text;
  bool ran_while_box_shown = false;
};

FailedClose close_with_unwritable_settings(App& app, bool from_signal) {
  // A regular file where the settings directory belongs: root cannot write
  // through it either.
  std::ofstream(settings_file().parent_path()) << "not a directory";
  FailedClose result;
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      result.box_text = box->text();
      result.ran_while_box_shown = peer(app).runner().running();
      box->accept();
    }
  });
  dismiss.start(20);
  testing::internal::CaptureStderr();
  if (from_signal)
    app.close_for_signal();
  else
    app.close();
  result.err = testing::internal::GetCapturedStderr();
  std::filesystem::remove(settings_file().parent_path());
  return result;
}

TEST(AppClose, AFailedWriteIsReportedAndTheCloseGoesOn) {
  for (const bool from_signal : {false, true}) {
    SCOPED_TRACE(from_signal ? "closed by a signal" : "closed by the user");
    auto app = make_app();
    choose_key_run(*app, "infinite", 10);
    app->toggle();
    ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running(); }));
    const FailedClose closed = close_with_unwritable_settings(*app, from_signal);
    EXPECT_EQ(closed.err.rfind("Corvalt: could not save settings: ", 0), 0u) << closed.err;
    EXPECT_EQ(std::count(closed.err.begin(), closed.err.end(), '\n'), 1) << closed.err;
    if (from_signal) {
      EXPECT_TRUE(closed.box_text.isEmpty()) << closed.box_text.toStdString();
    } else {
      EXPECT_TRUE(
          closed.box_text.contains(QString::fromStdString(settings_file().parent_path().string())))
          << closed.box_text.toStdString();
      EXPECT_TRUE(closed.box_text.contains("Not a directory")) << closed.box_text.toStdString();
      // A runaway run is what the user closes the window to stop: it ends
      // before the box waits for an answer.
      EXPECT_FALSE(closed.ran_while_box_shown);
    }
    EXPECT_FALSE(peer(*app).runner().running());
  }
}

}  // namespace
}  // namespace corvalt
