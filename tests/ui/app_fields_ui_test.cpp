// The numeric fields on a real window: typing and Return, focus loss,
// arrows, unit selectors, and what the run control and the close handler
// take from them (observed at the X server).
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app_support.h"
#include "storage/config.h"
#include "support/x_observer.h"
#include "ui/app.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"

namespace corvalt {
namespace {

using std::chrono::milliseconds;
using test::focus;
using test::pick;
using test::press_return;
using test::type_and_return;

class FieldsUi : public test::AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    open();
  }

  void choose_repeat(const std::string& value) {
    for (const auto& [v, r] : app_->_repeat_radios)
      if (v == value) return r->click();
    ADD_FAILURE() << "no repeat mode " << value;
  }

  static ui::KitButton* arrow(ui::KitEntry* entry, int direction) {
    const auto arrows = entry->parentWidget()->findChildren<ui::KitButton*>();
    return arrows.at(direction > 0 ? 0 : 1);
  }
};

TEST_F(FieldsUi, ReturnCommitsEachFieldAndMovesTheFocusToTheWindow) {
  struct Case {
    const char* field;
    ui::KitEntry* App::*entry;
    std::int64_t Config::*setting;
    const char* typed;
    std::int64_t stored;
    const char* shown;
  };
  const Case cases[] = {
      {"interval", &App::_interval_entry, &Config::interval_ms, "2.5", 2, "2"},
      {"interval", &App::_interval_entry, &Config::interval_ms, "abc", 2, "2"},
      {"interval", &App::_interval_entry, &Config::interval_ms, "1e400", 2, "2"},
      {"count", &App::_count_entry, &Config::repeat_count, " 25 ", 25, "25"},
      {"count", &App::_count_entry, &Config::repeat_count, "2.5", 25, "25"},
      {"count", &App::_count_entry, &Config::repeat_count, "-5", 1, "1"},
      {"duration", &App::_duration_entry, &Config::repeat_duration_ms, "0.5", 1000, "1"},
      {"duration", &App::_duration_entry, &Config::repeat_duration_ms, "inf", 1000, "1"},
      {"duration", &App::_duration_entry, &Config::repeat_duration_ms, "12.345", 12350, "12.35"},
  };
  for (const auto& c : cases) {
    ui::KitEntry* entry = (*app_).*c.entry;
    type_and_return(entry, c.typed);
    EXPECT_EQ(app_->cfg().*c.setting, c.stored) << c.field << " " << c.typed;
    EXPECT_EQ(entry->text().toStdString(), c.shown) << c.field << " " << c.typed;
    EXPECT_FALSE(entry->hasFocus()) << c.field;
    EXPECT_TRUE(app_->hasFocus()) << c.field;
  }
}

// Return commits 1.234 s at full precision; the focus loss that follows
// re-reads the two-decimal text.
TEST_F(FieldsUi, ReturnCommitsTwiceInSeconds) {
  pick(app_->_unit_var, "sec");
  focus(app_->_interval_entry);
  app_->_interval_entry->setText("1.234");
  // What the setting holds when the first commit rewrites the text.
  std::vector<std::int64_t> seen;
  QObject::connect(app_->_interval_entry, &QLineEdit::textChanged, app_.get(),
                   [&] { seen.push_back(app_->cfg().interval_ms); });
  press_return(app_->_interval_entry);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1234}));
  EXPECT_EQ(app_->cfg().interval_ms, 1230);
  EXPECT_EQ(app_->_interval_entry->text(), "1.23");
  EXPECT_TRUE(app_->hasFocus());
}

TEST_F(FieldsUi, FocusLossCommits) {
  focus(app_->_count_entry);
  app_->_count_entry->setText("42");
  focus(app_->_duration_entry);  // moving to another field commits the first
  EXPECT_EQ(app_->cfg().repeat_count, 42);
  app_->_duration_entry->setText("90");
  app_->_on_click_defocus(app_->_hotkey_lbl);  // a click on a label
  EXPECT_EQ(app_->cfg().repeat_duration_ms, 90000);
  EXPECT_TRUE(app_->hasFocus());
}

TEST_F(FieldsUi, UnitChangeRereadsTheTypedNumber) {
  app_->_interval_entry->setText("5");
  pick(app_->_unit_var, "min");
  EXPECT_EQ(app_->cfg().interval_ms, 300000);
  EXPECT_EQ(app_->_interval_entry->text(), "5");
  app_->_interval_entry->setText("abc");
  pick(app_->_unit_var, "sec");
  EXPECT_EQ(app_->cfg().interval_ms, 1000);
  EXPECT_EQ(app_->_interval_entry->text(), "1");
  app_->_interval_entry->setText("2.7");
  pick(app_->_unit_var, "ms");
  EXPECT_EQ(app_->cfg().interval_ms, 3);
  EXPECT_EQ(app_->_interval_entry->text(), "2");

  EXPECT_EQ(app_->_duration_entry->text(), "30");
  pick(app_->_dur_unit_var, "min");
  EXPECT_EQ(app_->cfg().repeat_duration_ms, 1800000);
  EXPECT_EQ(app_->_duration_entry->text(), "30");
}

TEST_F(FieldsUi, ArrowsStepEachField) {
  pick(app_->_unit_var, "sec");
  app_->_interval_entry->setText("1.5");
  arrow(app_->_interval_entry, +1)->click();
  EXPECT_EQ(app_->cfg().interval_ms, 2500);
  EXPECT_EQ(app_->_interval_entry->text(), "2.5");
  app_->_interval_entry->setText("1.5");
  arrow(app_->_interval_entry, -1)->click();
  EXPECT_EQ(app_->cfg().interval_ms, 1000);
  EXPECT_EQ(app_->_interval_entry->text(), "1");

  app_->_count_entry->setText("7");
  arrow(app_->_count_entry, -1)->click();
  EXPECT_EQ(app_->cfg().repeat_count, 6);
  app_->_count_entry->setText("2.5");
  arrow(app_->_count_entry, +1)->click();
  EXPECT_EQ(app_->cfg().repeat_count, 1);
  EXPECT_EQ(app_->_count_entry->text(), "1");

  arrow(app_->_duration_entry, +1)->click();
  EXPECT_EQ(app_->cfg().repeat_duration_ms, 31000);
  EXPECT_EQ(app_->_duration_entry->text(), "31");

  EXPECT_EQ(arrow(app_->_interval_entry, +1)->accessibleName(), "Increase interval");
  EXPECT_EQ(arrow(app_->_count_entry, -1)->accessibleName(), "Decrease repeat count");
}

// --- what a run takes from the fields, seen at the X server

int presses(const test::XObserver::Events& events) {
  int n = 0;
  for (const auto& e : events) n += e.kind == test::ObservedEvent::Kind::ButtonDown;
  return n;
}

TEST_F(FieldsUi, FixedRunWithLettersUsesTheStoredCount) {
  app_->cfg().repeat_count = 3;
  choose_repeat("fixed");
  app_->_count_entry->setText("lots");
  test::XObserver observer;
  app_->_do_toggle();
  EXPECT_EQ(app_->_count_entry->text(), "3");
  ASSERT_TRUE(test::wait_until([&] { return !app_->runner().running(); }));
  EXPECT_TRUE(observer.wait_for_buttons(6));
  test::spin(100);
  EXPECT_EQ(presses(observer.buttons()), 3) << test::describe(observer.buttons());
  EXPECT_TRUE(test::wait_until([&] { return app_->_toggle_btn->text() == "Start"; }));
}

TEST_F(FieldsUi, FixedRunOfZeroPerformsOneAction) {
  choose_repeat("fixed");
  app_->_count_entry->setText("0");
  test::XObserver observer;
  app_->_do_toggle();
  ASSERT_TRUE(test::wait_until([&] { return !app_->runner().running(); }));
  EXPECT_TRUE(observer.wait_for_buttons(2));
  test::spin(100);
  EXPECT_EQ(presses(observer.buttons()), 1) << test::describe(observer.buttons());
  EXPECT_EQ(app_->cfg().repeat_count, 1);
}

// A fixed run gets no time limit: three clicks 800 ms apart outlast the
// one-second duration in the timed sub-panel.
TEST_F(FieldsUi, FixedRunIgnoresTheDuration) {
  choose_repeat("fixed");
  app_->_interval_entry->setText("800");
  app_->_count_entry->setText("3");
  app_->_duration_entry->setText("1");
  test::XObserver observer;
  app_->_do_toggle();
  EXPECT_EQ(app_->cfg().repeat_duration_ms, 1000);  // committed all the same
  ASSERT_TRUE(test::wait_until([&] { return !app_->runner().running(); }, 5000));
  EXPECT_TRUE(observer.wait_for_buttons(6));
  EXPECT_EQ(presses(observer.buttons()), 3) << test::describe(observer.buttons());
}

// A timed run gets no count: a count of 1 does not end it after one click.
TEST_F(FieldsUi, TimedRunIgnoresTheCount) {
  choose_repeat("timed");
  app_->_interval_entry->setText("50");
  app_->_count_entry->setText("1");
  app_->_duration_entry->setText("1");
  test::XObserver observer;
  app_->_do_toggle();
  EXPECT_TRUE(app_->runner().running());
  ASSERT_TRUE(test::wait_until([&] { return !app_->runner().running(); }, 5000));
  EXPECT_GT(presses(observer.buttons()), 3) << test::describe(observer.buttons());
  EXPECT_TRUE(test::wait_until([&] { return app_->_toggle_btn->text() == "Start"; }));
}

TEST_F(FieldsUi, InfiniteRunIgnoresCountAndDuration) {
  app_->_interval_entry->setText("50");
  app_->_count_entry->setText("1");
  app_->_duration_entry->setText("1");
  test::XObserver observer;
  app_->_do_toggle();
  test::spin(1400);
  EXPECT_TRUE(app_->runner().running());
  EXPECT_GT(presses(observer.buttons()), 3);
  app_->_do_toggle();
  EXPECT_FALSE(app_->runner().running());
  EXPECT_EQ(app_->_toggle_btn->text(), "Start");
}

TEST_F(FieldsUi, ClosingInInfiniteModeKeepsTheCountButTakesTheDuration) {
  app_->_count_entry->setText("77");
  app_->_duration_entry->setText("12");
  app_->close();
  EXPECT_EQ(app_->cfg().repeat_count, 10);
  EXPECT_EQ(app_->cfg().repeat_duration_ms, 12000);
  const Config saved = load_config();
  EXPECT_EQ(saved.repeat_count, 10);
  EXPECT_EQ(saved.repeat_duration_ms, 12000);
}

// Text that is not finite or too large never stops a run or the close.
TEST_F(FieldsUi, OversizedTextStillStartsAndCloses) {
  pick(app_->_unit_var, "min");
  app_->_interval_entry->setText("9e18");
  app_->_duration_entry->setText("1e400");
  app_->_do_toggle();
  EXPECT_TRUE(app_->runner().running());
  EXPECT_EQ(app_->_interval_entry->text(), "1");
  EXPECT_EQ(app_->cfg().interval_ms, 60000);
  app_->_do_toggle();
  app_->_interval_entry->setText("inf");
  app_->close();
  EXPECT_EQ(load_config().interval_ms_click, 60000);
  EXPECT_EQ(load_config().interval_unit_click, "min");
}

}  // namespace
}  // namespace corvalt
