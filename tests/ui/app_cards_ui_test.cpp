// The action, interval, repeat and hotkey cards on a real window: sub-panels,
// the per-action interval memory, and key captures through the real X11
// listener (keys synthesised into the private Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app_support.h"
#include "input/hotkey_listener.h"
#include "storage/config.h"
#include "support/x_observer.h"
#include "theme/recolor.h"
#include "ui/app.h"
#include "ui/overlays/overlay_host.h"
#include "ui/overlays/theme_overlay.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt {
namespace {

using namespace corvalt::test;

using test::pick;
using test::type_and_return;

const Key kCtrl = Key::named("ctrl_l");
const Key kF6 = Key::named("f6");
const Key kF7 = Key::named("f7");

class CardsUi : public test::AppWindowTest {
 protected:
  static void SetUpTestSuite() { keyboard_ = test::shared_input()->create_keyboard(); }
  static void TearDownTestSuite() { keyboard_.reset(); }

  void open(const Config& cfg = Config{}) {
    save_config(cfg);
    AppWindowTest::open();
  }

  // Opens the window on the defaults and starts a click run (the default
  // action) at the given interval in ms.
  void open_and_start_clicking(const QString& interval) {
    open();
    type_and_return(interval_entry(*app_), interval);
    peer(app_).do_toggle();
    ASSERT_TRUE(peer(app_).runner().running());
  }

  ui::KitRadioButton* radio(const std::string& value) {
    return named<ui::KitRadioButton>(*app_, value.c_str());
  }
  void choose_action(const std::string& value) { radio("action_" + value)->click(); }
  void choose_repeat(const std::string& value) { radio("repeat_" + value)->click(); }

  std::string interval_text() const { return interval_entry(*app_)->text().toStdString(); }
  std::string unit() const { return unit_menu(*app_)->value().toStdString(); }

  // A key synthesised at the X server (XTest), reaching the global listener
  // like a user's.
  static void key(const Key& k, bool down) {
    if (down)
      keyboard_->press(k);
    else
      keyboard_->release(k);
    QThread::msleep(15);
  }
  static void tap(const Key& k) {
    key(k, true);
    key(k, false);
  }

  static inline std::unique_ptr<SyntheticKeyboard> keyboard_;
};

TEST_F(CardsUi, DefaultsShowSpaceAndF6WithTheMouseSubPanelAndInfinite) {
  open();
  EXPECT_EQ(hotkey_label(*app_)->text(), "F6");
  EXPECT_TRUE(named(*app_, "mouse_sub")->isVisible());
  for (QWidget* w :
       {named(*app_, "key_sub"), named(*app_, "wiggle_sub"), named(*app_, "macro_sub")})
    EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(radio("action_click")->isChecked());
  EXPECT_TRUE(radio("repeat_infinite")->isChecked());
  EXPECT_TRUE(named(*app_, "repeat_spacer")->isVisible());
  EXPECT_EQ(interval_title(*app_)->text(), "Interval");
  EXPECT_EQ(interval_text(), "1");
  EXPECT_EQ(unit(), "ms");
  EXPECT_EQ(count_entry(*app_)->text(), "10");
  EXPECT_EQ(duration_entry(*app_)->text(), "30");
  EXPECT_EQ(duration_unit_menu(*app_)->value(), "sec");
  EXPECT_EQ(mouse_menu(*app_)->value(), "left");
  choose_action("key");
  EXPECT_EQ(key_label(*app_)->text(), "Space");
  choose_action("wiggle");
  EXPECT_EQ(wiggle_menu(*app_)->value(), "Heart");
}

// Each card ends 10 px below its last control, whichever sub-panel shows.
TEST_F(CardsUi, CardsEndTenPixelsBelowTheirLastControl) {
  open();
  auto bottom_gap = [](const QPointer<ui::RoundedFrame>& card, QWidget* last) {
    return card->height() - (last->mapTo(card, QPoint(0, 0)).y() + last->height());
  };
  for (const char* action : {"click", "key", "wiggle"}) {
    choose_action(action);
    test::spin(20);
    QWidget* sub = named(*app_, "mouse_sub")->parentWidget();  // the sub-panels' holder
    EXPECT_EQ(bottom_gap(glass_cards(*app_)[0], sub), 10) << action;
  }
  EXPECT_EQ(bottom_gap(glass_cards(*app_)[1], interval_entry(*app_)->parentWidget()), 10);
  EXPECT_EQ(bottom_gap(glass_cards(*app_)[3], glass_cards(*app_)[3]->findChild<ui::KitButton*>()),
            10);
  choose_repeat("fixed");
  test::spin(20);
  EXPECT_EQ(bottom_gap(glass_cards(*app_)[2], count_entry(*app_)->parentWidget()), 10);
}

TEST_F(CardsUi, SavedMacroActionOpensOnTheMacroPanelAsRepeatDelay) {
  Config cfg;
  cfg.action_type = ActionKind::Macro;
  cfg.interval_ms = 3000;
  cfg.interval_unit_macro = TimeUnit::Sec;
  open(cfg);
  EXPECT_TRUE(named(*app_, "macro_sub")->isVisible());
  EXPECT_FALSE(named(*app_, "mouse_sub")->isVisible());
  EXPECT_EQ(interval_title(*app_)->text(), "Repeat Delay");
  EXPECT_EQ(unit(), "sec");
  EXPECT_EQ(interval_text(), "3");
  EXPECT_TRUE(radio("action_macro")->isChecked());
  EXPECT_EQ(run_button(*app_)->text(), "Record");

  // Leaving the Macro action with nothing loaded gives the plain stopped look.
  choose_action("click");
  EXPECT_EQ(run_button(*app_)->text(), "Start");
  EXPECT_EQ(interval_title(*app_)->text(), "Interval");
  EXPECT_FALSE(radio("action_macro")->isChecked());
}

// The sub-panels of the actions not chosen at the start (the macro panel
// among them) are built when first shown: in the colours a retheme since the
// start has given the window, each accent-styled control as its kind at the
// start, and working.
TEST_F(CardsUi, SubPanelsBuiltWhenFirstShownTakeTheCurrentColours) {
  const struct {
    ActionKind start;
    const char* action;
    const char* part;     // made only with the sub-panel
    const char* control;  // follows the accent
  } cases[] = {
      {ActionKind::Click, "key", "key_combo", "change_key"},
      {ActionKind::Click, "wiggle", "wiggle_shape", "wiggle_shape"},
      {ActionKind::Key, "click", "mouse_button", "mouse_button"},
      {ActionKind::Click, "macro", "macro_panel", "record_new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    Config cfg;
    cfg.action_type = c.start;
    open(cfg);
    EXPECT_EQ(app_->findChild<QWidget*>(c.part), nullptr) << "built before it is shown";
    peer(app_).theme().apply_accent("#673ab7"_rgb);
    choose_action(c.action);
    auto* part = app_->findChild<QWidget*>(c.part);
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->isVisible());
    auto* control = named<ui::KitButton>(*app_, c.control);
    ASSERT_TRUE(control);
    if (auto* menu = qobject_cast<ui::OptionMenu*>(control)) {
      EXPECT_EQ(menu->fill(), unit_menu(*app_)->fill());
      EXPECT_EQ(menu->menu_button(), unit_menu(*app_)->menu_button());
      EXPECT_EQ(menu->menu_button_hover(), unit_menu(*app_)->menu_button_hover());
    } else {
      EXPECT_EQ(control->fill(), named<ui::KitButton>(*app_, "theme_button")->fill());
      EXPECT_EQ(control->border_color(), QColor("#673ab7"));
    }
    // Leaving and coming back shows the same sub-panel.
    choose_action(c.start == ActionKind::Click ? "click" : "key");
    choose_action(c.action);
    EXPECT_EQ(app_->findChildren<QWidget*>(c.part).size(), 1u);
    if (std::string(c.action) == "macro") {
      EXPECT_EQ(run_button(*app_)->text(), "Record");
      auto* name = named<ui::KitEntry>(*app_, "macro_name");
      ASSERT_TRUE(name);
      EXPECT_EQ(name->fill(), interval_entry(*app_)->fill());
      control->click();
      EXPECT_TRUE(named(*app_, "record_panel")->isVisible());
    } else if (std::string(c.action) == "key") {
      control->click();  // "Change key" starts a capture, a second click cancels it
      EXPECT_EQ(key_label(*app_)->text(), QString::fromUtf8("Hold keys, release…"));
      control->click();
      EXPECT_EQ(key_label(*app_)->text(), "Space");
    } else {
      // The pick is what the closing window saves.
      auto* menu = qobject_cast<ui::OptionMenu*>(control);
      const std::string last = menu->values().back().toLower().toStdString();
      pick(menu, menu->values().back());
      app_->close();
      if (std::string(c.action) == "click")
        EXPECT_EQ(app_->config().mouse_button, parse_mouse_button(last));
      else
        EXPECT_EQ(app_->config().wiggle_shape, parse_wiggle_shape(last));
    }
    app_->close();
    app_.reset();
  }
}

// A saved accent other than the default turns the whole palette before the
// window is built, and the controls take the accent.
TEST_F(CardsUi, SavedAccentRecoloursThePaletteAndTheControls) {
  Config cfg;
  cfg.accent_color = "#1f6aa5";
  open(cfg);
  EXPECT_EQ(corvalt::palette().bg, "#1d172d"_rgb);
  EXPECT_EQ(corvalt::palette().card_fill, "#49405f"_rgb);
  EXPECT_EQ(run_button(*app_)->fill(), QColor("#345582"));
  EXPECT_EQ(run_button(*app_)->hover(), QColor("#276297"));
  EXPECT_EQ(run_button(*app_)->border_color(), QColor("#1f6aa5"));
  for (const auto& card : glass_cards(*app_)) EXPECT_EQ(card->border_color(), QColor("#68637e"));
  EXPECT_EQ(radio("action_click")->accent(), QColor("#1f6aa5"));
}

// The accent setting keeps the case it was written in until the user picks
// another: the theme overlay shows it as stored and closing writes it back.
// An accent the window works out is shown and saved in lower case, also
// from a preset listed in upper case.
TEST_F(CardsUi, AHandWrittenAccentKeepsItsCaseAndAPickedOneIsLowerCase) {
  auto saved_accent = [] {
    std::ifstream in(settings_file());
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto at = text.find("\"accent_color\": \"");
    return at == std::string::npos ? std::string() : text.substr(at + 17, 7);
  };
  Config cfg;
  cfg.accent_color = "#1F6AA5";
  open(cfg);
  EXPECT_EQ(corvalt::palette().bg, "#1d172d"_rgb);
  real_click(named<ui::KitButton>(*app_, "theme_button"));
  ui::ThemeOverlay* theme = peer(app_).overlays().theme_overlay();
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->hex_field()->text(), "#1F6AA5");
  EXPECT_EQ(theme->preview()->fill(), QColor("#1f6aa5"));
  app_->close();
  EXPECT_EQ(saved_accent(), "#1F6AA5");

  open(load_config());
  real_click(named<ui::KitButton>(*app_, "theme_button"));
  theme = peer(app_).overlays().theme_overlay();
  ASSERT_TRUE(theme);
  real_click(theme->swatches()[4]);  // listed as #2196F3
  EXPECT_EQ(theme->hex_field()->text(), "#3893dc");
  EXPECT_EQ(theme->swatches()[4]->toolTip(), "#3893dc");
  app_->close();
  EXPECT_EQ(saved_accent(), "#3893dc");
  recolor_theme(DEFAULT_ACCENT);
}

TEST_F(CardsUi, EachActionRemembersItsIntervalAndUnit) {
  open();
  type_and_return(interval_entry(*app_), "250");
  choose_action("wiggle");
  EXPECT_EQ(interval_text(), "50");
  EXPECT_EQ(unit(), "ms");
  EXPECT_EQ(peer(app_).cfg().interval_ms, 50);

  pick(unit_menu(*app_), "sec");
  type_and_return(interval_entry(*app_), "2");
  choose_action("click");
  EXPECT_EQ(interval_text(), "250");
  EXPECT_EQ(unit(), "ms");
  EXPECT_EQ(peer(app_).cfg().interval_ms, 250);

  choose_action("wiggle");
  EXPECT_EQ(interval_text(), "2");
  EXPECT_EQ(unit(), "sec");
  EXPECT_EQ(peer(app_).cfg().interval_ms, 2000);
  EXPECT_EQ(peer(app_).cfg().interval_ms_click, 250);
  EXPECT_EQ(peer(app_).cfg().interval_unit_wiggle, TimeUnit::Sec);
}

TEST_F(CardsUi, TypedIntervalIsCommittedBeforeTheSwitch) {
  open();
  interval_entry(*app_)->setText("75");  // typed, neither Return nor focus loss
  choose_action("key");
  EXPECT_EQ(peer(app_).cfg().interval_ms_click, 75);
  EXPECT_EQ(interval_text(), "1");
  choose_action("click");
  EXPECT_EQ(interval_text(), "75");
}

// A hand-edited settings file can name an action or a unit outside the
// choices: the window starts on the defaults for those, the rest as saved.
TEST_F(CardsUi, UnknownActionAndUnitStartOnTheDefaults) {
  open(config_from_text(R"({"action_type": "teleport", "interval_ms": 40,
                             "interval_unit_click": "hours", "repeat_mode": "forever"})"));
  EXPECT_TRUE(named(*app_, "mouse_sub")->isVisible());
  EXPECT_TRUE(radio("action_click")->isChecked());
  EXPECT_TRUE(radio("repeat_infinite")->isChecked());
  EXPECT_EQ(interval_text(), "40");
  EXPECT_EQ(unit(), "ms");
  type_and_return(interval_entry(*app_), "7");
  EXPECT_EQ(peer(app_).cfg().interval_ms, 7);
}

TEST_F(CardsUi, RepeatSubPanelAndWindowHeightFollowTheMode) {
  open();
  test::spin(30);
  const int infinite_h = app_->height();
  struct Step {
    const char* mode;
    QWidget* shown;
  };
  const Step steps[] = {{"fixed", named(*app_, "count_sub")},
                        {"timed", named(*app_, "timed_sub")},
                        {"infinite", named(*app_, "repeat_spacer")}};
  for (const auto& s : steps) {
    choose_repeat(s.mode);
    EXPECT_TRUE(s.shown->isVisible()) << s.mode;
    for (QWidget* w :
         {named(*app_, "count_sub"), named(*app_, "timed_sub"), named(*app_, "repeat_spacer")})
      if (w != s.shown) {
        EXPECT_FALSE(w->isVisible()) << s.mode;
      }
    const int card_h = glass_cards(*app_)[2]->sizeHint().height();
    test::spin(30);
    EXPECT_EQ(glass_cards(*app_)[2]->height(), card_h) << s.mode;
    if (std::string(s.mode) == "infinite")
      EXPECT_EQ(app_->height(), infinite_h);
    else
      EXPECT_GT(app_->height(), infinite_h) << s.mode;
  }
  // The mode reaches the settings only when a run starts or the window closes.
  EXPECT_EQ(peer(app_).cfg().repeat_mode, RepeatMode::Infinite);
}

TEST_F(CardsUi, HotkeyCaptureInstallsTheNewHotkeyAtOnce) {
  open();
  hotkey_label(*app_)->parentWidget()->findChild<ui::KitButton*>()->click();
  EXPECT_EQ(hotkey_label(*app_)->text(), QString::fromUtf8("Hold keys, release…"));
  key(kCtrl, true);
  tap(kF7);
  key(kCtrl, false);
  ASSERT_TRUE(test::wait_until([&] { return hotkey_label(*app_)->text() == "Ctrl  +  F7"; }));
  EXPECT_EQ(app_->config().hotkey, (KeyCombo{"ctrl", "f7"}));
  EXPECT_FALSE(peer(app_).runner().running());  // the capture's own press fired nothing

  key(kCtrl, true);
  tap(kF7);
  key(kCtrl, false);
  ASSERT_TRUE(test::wait_until([&] { return peer(app_).runner().running(); }));
  EXPECT_EQ(run_button(*app_)->text(), "Stop");
  key(kCtrl, true);
  tap(kF7);
  key(kCtrl, false);
  ASSERT_TRUE(test::wait_until([&] { return !peer(app_).runner().running(); }));

  tap(kF6);
  test::spin(300);
  EXPECT_FALSE(peer(app_).runner().running());
  EXPECT_EQ(run_button(*app_)->text(), "Start");
}

// The hotkey as the key to repeat, alone or inside a combination, would
// stop every run at its first press: the capture refuses it, says why in one
// box (the same box for a second refusal) and keeps the key it had.
TEST_F(CardsUi, KeyCaptureRefusesACombinationThatPressesTheHotkey) {
  open();
  choose_action("key");
  auto* change = named(*app_, "key_sub")->findChild<ui::KitButton*>();
  struct Case {
    const char* what;
    std::vector<Key> held;  // held around a tap of the last
    const char* box_start;  // empty: accepted
    KeyCombo kept;
  };
  const Case cases[] = {
      {"the hotkey", {kF6}, "F6 is the hotkey", {"space"}},
      {"the hotkey with Ctrl", {kCtrl, kF6}, "Ctrl  +  F6 presses the hotkey, F6,", {"space"}},
      {"another key", {Key::chr(U'b')}, "", {"b"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    change->click();
    for (std::size_t i = 0; i + 1 < c.held.size(); ++i) key(c.held[i], true);
    tap(c.held.back());
    for (std::size_t i = c.held.size() - 1; i-- > 0;) key(c.held[i], false);
    ASSERT_TRUE(test::wait_until([&] { return !peer(app_).bridge().capturing(); }));
    test::spin(50);
    EXPECT_EQ(app_->config().key_to_press, c.kept);
    EXPECT_EQ(key_label(*app_)->text().toStdString(), format_hotkey(c.kept));
    auto boxes = app_->findChildren<QMessageBox*>("captureRefusedBox");
    if (*c.box_start) {
      ASSERT_EQ(boxes.size(), 1);
      EXPECT_TRUE(boxes[0]->isVisible());
      EXPECT_TRUE(boxes[0]->text().startsWith(c.box_start)) << boxes[0]->text().toStdString();
    } else {
      for (auto* box : boxes) box->accept();
    }
  }
  EXPECT_FALSE(peer(app_).runner().running()) << "a captured press fired the hotkey";
}

TEST_F(CardsUi, KeyCaptureDuringARunTakesEffectAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(open_and_start_clicking("20"));

  choose_action("key");  // the click run goes on
  named(*app_, "key_sub")->findChild<ui::KitButton*>()->click();
  EXPECT_EQ(key_label(*app_)->text(), QString::fromUtf8("Hold keys, release…"));
  tap(Key::chr(U'b'));
  ASSERT_TRUE(test::wait_until([&] { return key_label(*app_)->text() == "B"; }));
  EXPECT_EQ(app_->config().key_to_press, (KeyCombo{"b"}));
  EXPECT_TRUE(peer(app_).runner().running());
  EXPECT_EQ(run_button(*app_)->text(), "Stop");

  peer(app_).do_toggle();
  ASSERT_FALSE(peer(app_).runner().running());
  test::XObserver observer;
  peer(app_).do_toggle();
  const bool typed_b = observer.wait_for([](const test::XObserver::Events& events) {
    for (const auto& e : events)
      if (e.kind == test::ObservedEvent::Kind::KeyDown && e.character == U'b') return true;
    return false;
  });
  peer(app_).do_toggle();
  EXPECT_TRUE(typed_b) << test::describe(observer.keys());
}

// The card whose "Change" was pressed last gets the combination; the other
// goes back to showing its own.
TEST_F(CardsUi, ASecondCaptureReplacesTheFirst) {
  open();
  choose_action("key");
  named(*app_, "key_sub")->findChild<ui::KitButton*>()->click();
  hotkey_label(*app_)->parentWidget()->findChild<ui::KitButton*>()->click();
  EXPECT_EQ(key_label(*app_)->text(), "Space");
  EXPECT_EQ(hotkey_label(*app_)->text(), QString::fromUtf8("Hold keys, release…"));
  tap(Key::named("f8"));
  ASSERT_TRUE(test::wait_until([&] { return hotkey_label(*app_)->text() == "F8"; }));
  EXPECT_EQ(app_->config().key_to_press, (KeyCombo{"space"}));
  EXPECT_EQ(key_label(*app_)->text(), "Space");
}

TEST_F(CardsUi, SwitchingActionsDuringARunLeavesTheRunAlone) {
  ASSERT_NO_FATAL_FAILURE(open_and_start_clicking("30"));
  const QColor running_fill = run_button(*app_)->fill();
  test::XObserver observer;
  choose_action("key");
  choose_action("macro");
  EXPECT_TRUE(peer(app_).runner().running());
  EXPECT_EQ(run_button(*app_)->text(), "Stop");
  EXPECT_EQ(run_button(*app_)->fill(), running_fill);
  // Still clicking, not typing.
  EXPECT_TRUE(observer.wait_for_buttons(4)) << test::describe(observer.events());
  EXPECT_TRUE(observer.keys().empty()) << test::describe(observer.keys());
  peer(app_).runner().stop();
}

// The macro panel's recording is abandoned when the user picks another
// action; what it caught is dropped and the button gets its stopped look.
TEST_F(CardsUi, LeavingTheMacroActionAbandonsARecording) {
  Config cfg;
  cfg.action_type = ActionKind::Macro;
  open(cfg);
  auto& run = peer(app_).run();
  peer(app_).do_toggle();
  ASSERT_TRUE(test::wait_until([&] { return run.recorder().recording(); }));
  EXPECT_EQ(run_button(*app_)->text(), "Stop Recording");
  tap(Key::chr(U'q'));

  choose_action("key");
  EXPECT_FALSE(run.recording());
  EXPECT_FALSE(run.recorder().recording());
  EXPECT_EQ(run_button(*app_)->text(), "Start");
  EXPECT_TRUE(named(*app_, "key_sub")->isVisible());
}

}  // namespace
}  // namespace corvalt
