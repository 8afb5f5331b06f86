// The action, interval, repeat and hotkey cards on a real window: sub-panels,
// the per-action interval memory, and key captures through the real X11
// listener (keys synthesised into the private Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <memory>

#include "app_support.h"
#include "storage/config.h"
#include "support/x_observer.h"
#include "ui/app.h"
#include "ui/macro/macro_panel.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt {
namespace {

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
    type_and_return(app_->_interval_entry, interval);
    app_->_do_toggle();
    ASSERT_TRUE(app_->runner().running());
  }

  ui::KitRadioButton* radio(const std::vector<std::pair<std::string, ui::KitRadioButton*>>& list,
                            const std::string& value) {
    for (const auto& [v, r] : list)
      if (v == value) return r;
    ADD_FAILURE() << "no radio " << value;
    return nullptr;
  }
  void choose_action(const std::string& value) { radio(app_->_action_radios, value)->click(); }
  void choose_repeat(const std::string& value) { radio(app_->_repeat_radios, value)->click(); }

  std::string interval_text() const { return app_->_interval_entry->text().toStdString(); }
  std::string unit() const { return app_->_unit_var->value().toStdString(); }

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
  EXPECT_EQ(app_->_key_combo_lbl->text(), "Space");
  EXPECT_EQ(app_->_hotkey_lbl->text(), "F6");
  EXPECT_TRUE(app_->_mouse_sub->isVisible());
  for (QWidget* w : {app_->_key_sub, app_->_wiggle_sub, app_->_macro_sub})
    EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(radio(app_->_action_radios, "click")->isChecked());
  EXPECT_TRUE(radio(app_->_repeat_radios, "infinite")->isChecked());
  EXPECT_TRUE(app_->_repeat_spacer->isVisible());
  EXPECT_EQ(app_->_interval_lbl->text(), "Interval");
  EXPECT_EQ(interval_text(), "1");
  EXPECT_EQ(unit(), "ms");
  EXPECT_EQ(app_->_count_entry->text(), "10");
  EXPECT_EQ(app_->_duration_entry->text(), "30");
  EXPECT_EQ(app_->_dur_unit_var->value(), "sec");
  EXPECT_EQ(app_->_wiggle_shape_var->value(), "Heart");
  EXPECT_EQ(app_->_mouse_btn_var->value(), "left");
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
    QWidget* sub = app_->_action_sub_holder;
    EXPECT_EQ(bottom_gap(app_->_glass_cards[0], sub), 10) << action;
  }
  EXPECT_EQ(bottom_gap(app_->_glass_cards[1], app_->_interval_entry->parentWidget()), 10);
  EXPECT_EQ(bottom_gap(app_->_glass_cards[3], app_->_glass_cards[3]->findChild<ui::KitButton*>()),
            10);
  choose_repeat("fixed");
  test::spin(20);
  EXPECT_EQ(bottom_gap(app_->_glass_cards[2], app_->_count_entry->parentWidget()), 10);
}

TEST_F(CardsUi, SavedMacroActionOpensOnTheMacroPanelAsRepeatDelay) {
  Config cfg;
  cfg.action_type = "macro";
  cfg.interval_ms = 3000;
  cfg.interval_unit_macro = "sec";
  open(cfg);
  EXPECT_TRUE(app_->_macro_sub->isVisible());
  EXPECT_FALSE(app_->_mouse_sub->isVisible());
  EXPECT_EQ(app_->_interval_lbl->text(), "Repeat Delay");
  EXPECT_EQ(unit(), "sec");
  EXPECT_EQ(interval_text(), "3");
  EXPECT_TRUE(radio(app_->_action_radios, "macro")->isChecked());
  EXPECT_EQ(app_->_toggle_btn->text(), "Record");

  // Leaving the Macro action with nothing loaded gives the plain stopped look.
  choose_action("click");
  EXPECT_EQ(app_->_toggle_btn->text(), "Start");
  EXPECT_EQ(app_->_interval_lbl->text(), "Interval");
  EXPECT_FALSE(radio(app_->_action_radios, "macro")->isChecked());
}

// A saved accent other than the default turns the whole palette before the
// window is built, and the controls take the accent.
TEST_F(CardsUi, SavedAccentRecoloursThePaletteAndTheControls) {
  Config cfg;
  cfg.accent_color = "#1f6aa5";
  open(cfg);
  EXPECT_EQ(corvalt::palette().BG, "#1d172d");
  EXPECT_EQ(corvalt::palette().CARD_FILL, "#49405f");
  EXPECT_EQ(app_->_toggle_btn->fill(), QColor("#345582"));
  EXPECT_EQ(app_->_toggle_btn->hover(), QColor("#276297"));
  EXPECT_EQ(app_->_toggle_btn->border_color(), QColor("#1f6aa5"));
  for (const auto& card : app_->_glass_cards) EXPECT_EQ(card->border_color(), QColor("#68637e"));
  EXPECT_EQ(app_->_action_radios.front().second->accent(), QColor("#1f6aa5"));
}

TEST_F(CardsUi, EachActionRemembersItsIntervalAndUnit) {
  open();
  type_and_return(app_->_interval_entry, "250");
  choose_action("wiggle");
  EXPECT_EQ(interval_text(), "50");
  EXPECT_EQ(unit(), "ms");
  EXPECT_EQ(app_->cfg().interval_ms, 50);

  pick(app_->_unit_var, "sec");
  type_and_return(app_->_interval_entry, "2");
  choose_action("click");
  EXPECT_EQ(interval_text(), "250");
  EXPECT_EQ(unit(), "ms");
  EXPECT_EQ(app_->cfg().interval_ms, 250);

  choose_action("wiggle");
  EXPECT_EQ(interval_text(), "2");
  EXPECT_EQ(unit(), "sec");
  EXPECT_EQ(app_->cfg().interval_ms, 2000);
  EXPECT_EQ(app_->cfg().interval_ms_click, 250);
  EXPECT_EQ(app_->cfg().interval_unit_wiggle, "sec");
}

TEST_F(CardsUi, TypedIntervalIsCommittedBeforeTheSwitch) {
  open();
  app_->_interval_entry->setText("75");  // typed, neither Return nor focus loss
  choose_action("key");
  EXPECT_EQ(app_->cfg().interval_ms_click, 75);
  EXPECT_EQ(interval_text(), "1");
  choose_action("click");
  EXPECT_EQ(interval_text(), "75");
}

// A settings file can name an action or unit outside the choices.
TEST_F(CardsUi, UnknownActionShowsTheMacroPanelWithTheCurrentInterval) {
  Config cfg;
  cfg.action_type = "teleport";
  cfg.interval_ms = 40;
  cfg.interval_unit_click = "hours";
  open(cfg);
  EXPECT_TRUE(app_->_macro_sub->isVisible());
  for (const auto& [v, r] : app_->_action_radios) EXPECT_FALSE(r->isChecked()) << v;
  EXPECT_EQ(interval_text(), "40");
  EXPECT_EQ(unit(), "ms");
  choose_action("click");  // nothing is saved for the unknown action
  EXPECT_EQ(unit(), "hours");
  type_and_return(app_->_interval_entry, "7");
  EXPECT_EQ(app_->cfg().interval_ms, 7);
}

TEST_F(CardsUi, RepeatSubPanelAndWindowHeightFollowTheMode) {
  open();
  test::spin(30);
  const int infinite_h = app_->height();
  struct Step {
    const char* mode;
    QWidget* shown;
  };
  const Step steps[] = {
      {"fixed", app_->_count_sub}, {"timed", app_->_timed_sub}, {"infinite", app_->_repeat_spacer}};
  for (const auto& s : steps) {
    choose_repeat(s.mode);
    EXPECT_TRUE(s.shown->isVisible()) << s.mode;
    for (QWidget* w : {app_->_count_sub, app_->_timed_sub, app_->_repeat_spacer})
      if (w != s.shown) {
        EXPECT_FALSE(w->isVisible()) << s.mode;
      }
    const int card_h = app_->_glass_cards[2]->sizeHint().height();
    test::spin(30);
    EXPECT_EQ(app_->_glass_cards[2]->height(), card_h) << s.mode;
    if (std::string(s.mode) == "infinite")
      EXPECT_EQ(app_->height(), infinite_h);
    else
      EXPECT_GT(app_->height(), infinite_h) << s.mode;
  }
  // The mode reaches the settings only when a run starts or the window closes.
  EXPECT_EQ(app_->cfg().repeat_mode, "infinite");
}

TEST_F(CardsUi, HotkeyCaptureInstallsTheNewHotkeyAtOnce) {
  open();
  app_->_hotkey_lbl->parentWidget()->findChild<ui::KitButton*>()->click();
  EXPECT_EQ(app_->_hotkey_lbl->text(), QString::fromUtf8("Hold keys, release…"));
  key(kCtrl, true);
  tap(kF7);
  key(kCtrl, false);
  ASSERT_TRUE(test::wait_until([&] { return app_->_hotkey_lbl->text() == "Ctrl  +  F7"; }));
  EXPECT_EQ(app_->hotkey(), (std::vector<std::string>{"ctrl", "f7"}));
  EXPECT_FALSE(app_->runner().running());  // the capture's own press fired nothing

  key(kCtrl, true);
  tap(kF7);
  key(kCtrl, false);
  ASSERT_TRUE(test::wait_until([&] { return app_->runner().running(); }));
  EXPECT_EQ(app_->_toggle_btn->text(), "Stop");
  key(kCtrl, true);
  tap(kF7);
  key(kCtrl, false);
  ASSERT_TRUE(test::wait_until([&] { return !app_->runner().running(); }));

  tap(kF6);
  test::spin(300);
  EXPECT_FALSE(app_->runner().running());
  EXPECT_EQ(app_->_toggle_btn->text(), "Start");
}

TEST_F(CardsUi, KeyCaptureDuringARunTakesEffectAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(open_and_start_clicking("20"));

  app_->_key_sub->findChild<ui::KitButton*>()->click();
  EXPECT_EQ(app_->_key_combo_lbl->text(), QString::fromUtf8("Hold keys, release…"));
  tap(Key::chr(U'b'));
  ASSERT_TRUE(test::wait_until([&] { return app_->_key_combo_lbl->text() == "B"; }));
  EXPECT_EQ(app_->key_to_press(), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(app_->runner().running());
  EXPECT_EQ(app_->_toggle_btn->text(), "Stop");

  app_->_do_toggle();
  ASSERT_FALSE(app_->runner().running());
  choose_action("key");
  test::XObserver observer;
  app_->_do_toggle();
  const bool typed_b = observer.wait_for([](const test::XObserver::Events& events) {
    for (const auto& e : events)
      if (e.kind == test::ObservedEvent::Kind::KeyDown && e.character == U'b') return true;
    return false;
  });
  app_->_do_toggle();
  EXPECT_TRUE(typed_b) << test::describe(observer.keys());
}

// The card whose "Change" was pressed last gets the combination; the other
// goes back to showing its own.
TEST_F(CardsUi, ASecondCaptureReplacesTheFirst) {
  open();
  choose_action("key");
  app_->_key_sub->findChild<ui::KitButton*>()->click();
  app_->_hotkey_lbl->parentWidget()->findChild<ui::KitButton*>()->click();
  EXPECT_EQ(app_->_key_combo_lbl->text(), "Space");
  EXPECT_EQ(app_->_hotkey_lbl->text(), QString::fromUtf8("Hold keys, release…"));
  tap(Key::named("f8"));
  ASSERT_TRUE(test::wait_until([&] { return app_->_hotkey_lbl->text() == "F8"; }));
  EXPECT_EQ(app_->key_to_press(), (std::vector<std::string>{"space"}));
  EXPECT_EQ(app_->_key_combo_lbl->text(), "Space");
}

TEST_F(CardsUi, SwitchingActionsDuringARunLeavesTheRunAlone) {
  ASSERT_NO_FATAL_FAILURE(open_and_start_clicking("30"));
  const QColor running_fill = app_->_toggle_btn->fill();
  test::XObserver observer;
  choose_action("key");
  choose_action("macro");
  EXPECT_TRUE(app_->runner().running());
  EXPECT_EQ(app_->_toggle_btn->text(), "Stop");
  EXPECT_EQ(app_->_toggle_btn->fill(), running_fill);
  // Still clicking, not typing.
  EXPECT_TRUE(observer.wait_for_buttons(4)) << test::describe(observer.events());
  EXPECT_TRUE(observer.keys().empty()) << test::describe(observer.keys());
  app_->runner().stop();
}

// The macro panel's recording is abandoned when the user picks another
// action; what it caught is dropped and the button gets its stopped look.
TEST_F(CardsUi, LeavingTheMacroActionAbandonsARecording) {
  Config cfg;
  cfg.action_type = "macro";
  open(cfg);
  app_->_do_toggle();
  ASSERT_TRUE(test::wait_until([&] { return app_->_recorder->recording(); }));
  EXPECT_EQ(app_->_toggle_btn->text(), "Stop Recording");
  tap(Key::chr(U'q'));

  choose_action("key");
  EXPECT_FALSE(app_->macro_panel_->recording());
  EXPECT_FALSE(app_->_recorder->recording());
  EXPECT_EQ(app_->_toggle_btn->text(), "Start");
  EXPECT_TRUE(app_->_key_sub->isVisible());
}

// Not a check: grabs the window in each sub-panel state for a visual review
// (run with --gtest_also_run_disabled_tests; writes /tmp/corvalt_*.png).
TEST_F(CardsUi, DISABLED_Screenshots) {
  open();
  auto grab = [&](const std::string& name) {
    test::spin(40);
    EXPECT_TRUE(app_->grab().save(QString::fromStdString("/tmp/corvalt_" + name + ".png")));
  };
  for (const char* action : {"click", "key", "wiggle", "macro"}) {
    choose_action(action);
    grab(std::string("action_") + action);
  }
  choose_action("click");
  for (const char* mode : {"fixed", "timed", "infinite"}) {
    choose_repeat(mode);
    grab(std::string("repeat_") + mode);
  }
  app_->_key_sub->findChild<ui::KitButton*>()->click();
  choose_action("key");
  grab("capture");
  app_->hotkey_listener().cancel_capture();
}

}  // namespace
}  // namespace corvalt
