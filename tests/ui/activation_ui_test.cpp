// How runs are started and stopped against the real X server: hold to run
// with a real key, a mouse button captured as the hotkey and used in both
// modes, a press held until the run stops however it stops, and the refusal
// of a click run of the hotkey's own button.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <functional>
#include <memory>

#include "app_support.h"
#include "storage/config.h"
#include "support/fake_input.h"
#include "support/x_observer.h"
#include "ui/widgets/kit_check_box.h"

// Xlib's macros clash with gtest's names: include it last.
#include <X11/Xlib.h>

namespace corvalt {
namespace {

using namespace corvalt::test;

constexpr MouseButton kBack{8};

std::size_t button_presses(const XObserver& obs, int button) {
  std::size_t n = 0;
  for (const auto& e : obs.buttons())
    if (e.kind == ObservedEvent::Kind::ButtonDown && e.button == button) ++n;
  return n;
}

// The buttons the server holds down now, as any client asks for them.
unsigned held_buttons() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return ~0u;
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  XCloseDisplay(d);
  return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

class Activation : public AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    user_keyboard_ = user_input()->create_keyboard();
    user_mouse_ = user_input()->create_mouse();
  }
  void TearDown() override {
    // Nothing of the user's stays down for the next test.
    try {
      user_keyboard_->release(Key::named("f6"));
      user_mouse_->release(kBack);
    } catch (...) {
    }
    AppWindowTest::TearDown();
  }

  // Opens the window on `cfg` as the settings file has it.
  void open_with(const Config& cfg) {
    save_config(cfg);
    open();
  }

  bool running() { return peer(app_).runner().running(); }

  std::unique_ptr<SyntheticKeyboard> user_keyboard_;
  std::unique_ptr<SyntheticMouse> user_mouse_;
};

// Clicks go on while F6 is held and end with its release: nothing follows,
// nothing stays down, and the next hold runs again.
TEST_F(Activation, HoldToRunClicksWhileTheRealKeyIsHeld) {
  Config cfg;
  cfg.hotkey_mode = HotkeyMode::Hold;
  cfg.mouse_button = MouseButton::Right;
  cfg.interval_ms = 10;
  open_with(cfg);
  XObserver obs;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    user_keyboard_->press(Key::named("f6"));
    ASSERT_TRUE(wait_until([&] { return running(); }));
    ASSERT_TRUE(obs.wait_for([](const auto& ev) {
      return std::count_if(ev.begin(), ev.end(), [](const auto& e) {
               return e.kind == ObservedEvent::Kind::ButtonDown && e.button == 3;
             }) >= 3;
    }));
    EXPECT_TRUE(running()) << "a held key keeps the run going";
    user_keyboard_->release(Key::named("f6"));
    ASSERT_TRUE(wait_until([&] { return !running(); }));
    ASSERT_TRUE(peer(app_).runner().wait_idle(2000));
    spin(50);
    obs.clear();
    spin(150);
    EXPECT_EQ(button_presses(obs, 3), 0u) << "a click after the release";
    EXPECT_EQ(held_buttons(), 0u);
  }
}

// "Change", then the back button: the card names it, the settings keep it,
// and it starts and stops runs in both modes like a key. Clicks of the
// window's own run never count as the user's press.
TEST_F(Activation, SideButtonCapturedAndUsedAsTheHotkeyInBothModes) {
  Config cfg;
  cfg.action_type = ActionKind::Key;
  cfg.key_to_press = {"x"};
  cfg.interval_ms = 20;
  open_with(cfg);
  button_named(*app_, "Change hotkey")->click();
  user_mouse_->press(kBack);
  user_mouse_->release(kBack);
  ASSERT_TRUE(wait_until([&] { return app_->config().hotkey_button == kBack; }));
  EXPECT_EQ(hotkey_label(*app_)->text(), "Mouse back");
  EXPECT_TRUE(wait_until([&] { return load_config().hotkey_button == kBack; }));
  EXPECT_FALSE(running()) << "the capturing press started a run";

  // Toggle: a press starts, the next press stops.
  user_mouse_->press(kBack);
  user_mouse_->release(kBack);
  ASSERT_TRUE(wait_until([&] { return running(); }));
  spin(100);
  EXPECT_TRUE(running()) << "the release stopped a toggled run";
  user_mouse_->press(kBack);
  user_mouse_->release(kBack);
  ASSERT_TRUE(wait_until([&] { return !running(); }));

  // Hold to run: the run lasts while the button is down.
  peer(app_).cfg().hotkey_mode = HotkeyMode::Hold;
  user_mouse_->press(kBack);
  ASSERT_TRUE(wait_until([&] { return running(); }));
  spin(100);
  EXPECT_TRUE(running());
  user_mouse_->release(kBack);
  ASSERT_TRUE(wait_until([&] { return !running(); }));

  // The program's own clicks of that button are not the user's: in toggle
  // mode one would leave a run going.
  peer(app_).cfg().hotkey_mode = HotkeyMode::Toggle;
  auto own = shared_input()->create_mouse();
  own->press(kBack);
  own->release(kBack);
  spin(200);
  EXPECT_FALSE(running());
}

// A press held until the run stops is released by every way a run stops.
TEST_F(Activation, HoldUntilStoppedIsReleasedByEachWayOfStopping) {
  struct Case {
    const char* what;
    std::function<void()> stop;
    RepeatMode repeat = RepeatMode::Infinite;
  } cases[] = {
      {"run button", [this] { run_button(*app_)->click(); }},
      {"hotkey",
       [this] {
         user_keyboard_->press(Key::named("f6"));
         user_keyboard_->release(Key::named("f6"));
       }},
      {"command",
       [this] {
         app_->handle_command({CommandKind::Stop, {}}, [](const CommandReply&) {});
       }},
      {"time limit", [] {}, RepeatMode::Timed},
      {"close", [this] { app_->close(); }},
      {"signal", [this] { app_->close_for_signal(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Config cfg;
    cfg.mouse_button = MouseButton::Right;
    cfg.hold_until_stopped_click = true;
    cfg.repeat_mode = c.repeat;
    cfg.repeat_duration_ms = 1000;
    open_with(cfg);
    XObserver obs;
    app_->toggle();
    ASSERT_TRUE(wait_until([&] { return held_buttons() == Button3Mask; }));
    spin(150);
    EXPECT_EQ(button_presses(obs, 3), 1u) << "one press, held";
    c.stop();
    EXPECT_TRUE(wait_until([&] { return held_buttons() == 0; }, 5000));
    EXPECT_TRUE(wait_until([&] { return !running(); }));
    EXPECT_EQ(button_presses(obs, 3), 1u);
    AppWindowTest::TearDown();
  }
}

// A click run of the button that is the hotkey would stop itself: it is
// refused, with a box that says why.
TEST_F(Activation, ClickRunOfTheHotkeysButtonIsRefused) {
  Config cfg;
  cfg.mouse_button = MouseButton::Middle;
  cfg.hotkey_button = MouseButton::Middle;
  open_with(cfg);
  EXPECT_EQ(hotkey_label(*app_)->text(), "Mouse middle");
  run_button(*app_)->click();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(wait_until([&] {
    box = app_->findChild<QMessageBox*>("runRefusedBox");
    return box && box->isVisible();
  }));
  EXPECT_TRUE(box->text().contains("Mouse middle")) << box->text().toStdString();
  EXPECT_FALSE(running());
  box->accept();
  // Another button runs as usual.
  mouse_menu(*app_)->set_value("right");
  run_button(*app_)->click();
  EXPECT_TRUE(wait_until([&] { return running(); }));
}

// Where the mouse cannot be heard (a Wayland session), a saved mouse-button
// hotkey is still named, and the card says that it needs X11.
TEST_F(Activation, MouseButtonHotkeyWhereTheMouseCannotBeHeardSaysSo) {
  Config cfg;
  cfg.hotkey_button = kBack;
  save_config(cfg);
  auto input = std::make_shared<FakeInput>();
  input->fail_listening(true);
  testing::internal::CaptureStderr();
  App app(input);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(hotkey_label(app)->text(), "Mouse back");
  auto* note = named<ui::KitLabel>(app, "hotkey_buttons_unavailable");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().contains("X11"));
  EXPECT_EQ(app.config().hotkey_button, kBack) << "kept for the next X11 session";
}

}  // namespace
}  // namespace corvalt
