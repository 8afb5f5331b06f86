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

using namespace corvalt::test;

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
    named<ui::KitRadioButton>(*app_, ("repeat_" + value).c_str())->click();
  }

  static ui::KitButton* arrow(ui::KitEntry* entry, int direction) {
    const auto arrows = entry->parentWidget()->findChildren<ui::KitButton*>();
    return arrows.at(direction > 0 ? 0 : 1);
  }
};

TEST_F(FieldsUi, ReturnCommitsEachFieldAndMovesTheFocusToTheWindow) {
  struct Case {
    const char* field;
    const char* entry;  // its object name
    std::int64_t Config::*setting;
    const char* typed;
    std::int64_t stored;
    const char* shown;
  };
  const Case cases[] = {
      {"interval", "interval_entry", &Config::interval_ms, "2.5", 2, "2"},
      {"interval", "interval_entry", &Config::interval_ms, "abc", 2, "2"},
      {"interval", "interval_entry", &Config::interval_ms, "1e400", 2, "2"},
      {"count", "count_entry", &Config::repeat_count, " 25 ", 25, "25"},
      {"count", "count_entry", &Config::repeat_count, "2.5", 25, "25"},
      {"count", "count_entry", &Config::repeat_count, "-5", 1, "1"},
      {"duration", "duration_entry", &Config::repeat_duration_ms, "0.5", 1000, "1"},
      {"duration", "duration_entry", &Config::repeat_duration_ms, "inf", 1000, "1"},
      {"duration", "duration_entry", &Config::repeat_duration_ms, "12.345", 12350, "12.35"},
  };
  for (const auto& c : cases) {
    ui::KitEntry* entry = named<ui::KitEntry>(*app_, c.entry);
    type_and_return(entry, c.typed);
    EXPECT_EQ(peer(app_).cfg().*c.setting, c.stored) << c.field << " " << c.typed;
    EXPECT_EQ(entry->text().toStdString(), c.shown) << c.field << " " << c.typed;
    EXPECT_FALSE(entry->hasFocus()) << c.field;
    EXPECT_TRUE(app_->hasFocus()) << c.field;
  }
}

// Return commits 1.234 s at full precision; the focus loss that follows
// re-reads the two-decimal text.
TEST_F(FieldsUi, ReturnCommitsTwiceInSeconds) {
  pick(unit_menu(*app_), "sec");
  focus(interval_entry(*app_));
  interval_entry(*app_)->setText("1.234");
  // What the setting holds when the first commit rewrites the text.
  std::vector<std::int64_t> seen;
  QObject::connect(interval_entry(*app_), &QLineEdit::textChanged, app_.get(),
                   [&] { seen.push_back(peer(app_).cfg().interval_ms); });
  press_return(interval_entry(*app_));
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1234}));
  EXPECT_EQ(peer(app_).cfg().interval_ms, 1230);
  EXPECT_EQ(interval_entry(*app_)->text(), "1.23");
  EXPECT_TRUE(app_->hasFocus());
}

TEST_F(FieldsUi, FocusLossCommits) {
  focus(count_entry(*app_));
  count_entry(*app_)->setText("42");
  focus(duration_entry(*app_));  // moving to another field commits the first
  EXPECT_EQ(peer(app_).cfg().repeat_count, 42);
  duration_entry(*app_)->setText("90");
  peer(app_).on_click_defocus(hotkey_label(*app_));  // a click on a label
  EXPECT_EQ(peer(app_).cfg().repeat_duration_ms, 90000);
  EXPECT_TRUE(app_->hasFocus());
}

// A number wider than its field: once the field is left, or when the
// program sets it, the field shows the number's first digits, not its last.
TEST_F(FieldsUi, ATooLongValueShowsItsBeginning) {
  ui::KitEntry* interval = interval_entry(*app_);
  ASSERT_NO_FATAL_FAILURE(type_and_return(interval, "10000000000000"));
  EXPECT_EQ(interval->text(), "10000000000000");
  ASSERT_GT(interval->fontMetrics().horizontalAdvance(interval->text()), interval->width());
  EXPECT_EQ(interval->cursorPosition(), 0);

  focus(interval);
  interval->end(false);
  focus(count_entry(*app_));  // leaving it by the focus
  EXPECT_EQ(interval->cursorPosition(), 0);

  pick(unit_menu(*app_), "sec");  // the program writing it
  EXPECT_EQ(interval->cursorPosition(), 0);
  // Typing keeps the cursor where the user put it.
  focus(interval);
  interval->end(false);
  interval->insert("5");
  EXPECT_EQ(interval->cursorPosition(), interval->text().size());
}

TEST_F(FieldsUi, UnitChangeRereadsTheTypedNumber) {
  interval_entry(*app_)->setText("5");
  pick(unit_menu(*app_), "min");
  EXPECT_EQ(peer(app_).cfg().interval_ms, 300000);
  EXPECT_EQ(interval_entry(*app_)->text(), "5");
  interval_entry(*app_)->setText("abc");
  pick(unit_menu(*app_), "sec");
  EXPECT_EQ(peer(app_).cfg().interval_ms, 1000);
  EXPECT_EQ(interval_entry(*app_)->text(), "1");
  interval_entry(*app_)->setText("2.7");
  pick(unit_menu(*app_), "ms");
  EXPECT_EQ(peer(app_).cfg().interval_ms, 3);
  EXPECT_EQ(interval_entry(*app_)->text(), "2");

  EXPECT_EQ(duration_entry(*app_)->text(), "30");
  pick(duration_unit_menu(*app_), "min");
  EXPECT_EQ(peer(app_).cfg().repeat_duration_ms, 1800000);
  EXPECT_EQ(duration_entry(*app_)->text(), "30");
}

TEST_F(FieldsUi, ArrowsStepEachField) {
  pick(unit_menu(*app_), "sec");
  interval_entry(*app_)->setText("1.5");
  arrow(interval_entry(*app_), +1)->click();
  EXPECT_EQ(peer(app_).cfg().interval_ms, 2500);
  EXPECT_EQ(interval_entry(*app_)->text(), "2.5");
  interval_entry(*app_)->setText("1.5");
  arrow(interval_entry(*app_), -1)->click();
  EXPECT_EQ(peer(app_).cfg().interval_ms, 1000);
  EXPECT_EQ(interval_entry(*app_)->text(), "1");

  count_entry(*app_)->setText("7");
  arrow(count_entry(*app_), -1)->click();
  EXPECT_EQ(peer(app_).cfg().repeat_count, 6);
  count_entry(*app_)->setText("2.5");
  arrow(count_entry(*app_), +1)->click();
  EXPECT_EQ(peer(app_).cfg().repeat_count, 1);
  EXPECT_EQ(count_entry(*app_)->text(), "1");

  arrow(duration_entry(*app_), +1)->click();
  EXPECT_EQ(peer(app_).cfg().repeat_duration_ms, 31000);
  EXPECT_EQ(duration_entry(*app_)->text(), "31");

  EXPECT_EQ(arrow(interval_entry(*app_), +1)->accessibleName(), "Increase interval");
  EXPECT_EQ(arrow(count_entry(*app_), -1)->accessibleName(), "Decrease repeat count");
}

// --- what a run takes from the fields, seen at the X server

int presses(const test::XObserver::Events& events) {
  int n = 0;
  for (const auto& e : events) n += e.kind == test::ObservedEvent::Kind::ButtonDown;
  return n;
}

TEST_F(FieldsUi, FixedRunWithLettersUsesTheStoredCount) {
  peer(app_).cfg().repeat_count = 3;
  choose_repeat("fixed");
  count_entry(*app_)->setText("lots");
  test::XObserver observer;
  peer(app_).do_toggle();
  EXPECT_EQ(count_entry(*app_)->text(), "3");
  ASSERT_TRUE(test::wait_until([&] { return !peer(app_).runner().running(); }));
  EXPECT_TRUE(observer.wait_for_buttons(6));
  test::spin(100);
  EXPECT_EQ(presses(observer.buttons()), 3) << test::describe(observer.buttons());
  EXPECT_TRUE(test::wait_until([&] { return run_button(*app_)->text() == "Start"; }));
}

TEST_F(FieldsUi, FixedRunOfZeroPerformsOneAction) {
  choose_repeat("fixed");
  count_entry(*app_)->setText("0");
  test::XObserver observer;
  peer(app_).do_toggle();
  ASSERT_TRUE(test::wait_until([&] { return !peer(app_).runner().running(); }));
  EXPECT_TRUE(observer.wait_for_buttons(2));
  test::spin(100);
  EXPECT_EQ(presses(observer.buttons()), 1) << test::describe(observer.buttons());
  EXPECT_EQ(peer(app_).cfg().repeat_count, 1);
}

// A fixed run gets no time limit: three clicks 800 ms apart outlast the
// one-second duration in the timed sub-panel.
TEST_F(FieldsUi, FixedRunIgnoresTheDuration) {
  choose_repeat("fixed");
  interval_entry(*app_)->setText("800");
  count_entry(*app_)->setText("3");
  duration_entry(*app_)->setText("1");
  test::XObserver observer;
  peer(app_).do_toggle();
  EXPECT_EQ(peer(app_).cfg().repeat_duration_ms, 1000);  // committed all the same
  ASSERT_TRUE(test::wait_until([&] { return !peer(app_).runner().running(); }, 5000));
  EXPECT_TRUE(observer.wait_for_buttons(6));
  EXPECT_EQ(presses(observer.buttons()), 3) << test::describe(observer.buttons());
}

// A timed run gets no count: a count of 1 does not end it after one click.
TEST_F(FieldsUi, TimedRunIgnoresTheCount) {
  choose_repeat("timed");
  interval_entry(*app_)->setText("50");
  count_entry(*app_)->setText("1");
  duration_entry(*app_)->setText("1");
  test::XObserver observer;
  peer(app_).do_toggle();
  EXPECT_TRUE(peer(app_).runner().running());
  ASSERT_TRUE(test::wait_until([&] { return !peer(app_).runner().running(); }, 5000));
  EXPECT_GT(presses(observer.buttons()), 3) << test::describe(observer.buttons());
  EXPECT_TRUE(test::wait_until([&] { return run_button(*app_)->text() == "Start"; }));
}

TEST_F(FieldsUi, InfiniteRunIgnoresCountAndDuration) {
  interval_entry(*app_)->setText("50");
  count_entry(*app_)->setText("1");
  duration_entry(*app_)->setText("1");
  test::XObserver observer;
  peer(app_).do_toggle();
  test::spin(1400);
  EXPECT_TRUE(peer(app_).runner().running());
  EXPECT_GT(presses(observer.buttons()), 3);
  peer(app_).do_toggle();
  EXPECT_FALSE(peer(app_).runner().running());
  EXPECT_EQ(run_button(*app_)->text(), "Start");
}

TEST_F(FieldsUi, ClosingInInfiniteModeKeepsTheCountButTakesTheDuration) {
  count_entry(*app_)->setText("77");
  duration_entry(*app_)->setText("12");
  app_->close();
  EXPECT_EQ(peer(app_).cfg().repeat_count, 10);
  EXPECT_EQ(peer(app_).cfg().repeat_duration_ms, 12000);
  const Config saved = load_config();
  EXPECT_EQ(saved.repeat_count, 10);
  EXPECT_EQ(saved.repeat_duration_ms, 12000);
}

// Text that is not finite or too large never stops a run or the close.
TEST_F(FieldsUi, OversizedTextStillStartsAndCloses) {
  pick(unit_menu(*app_), "min");
  interval_entry(*app_)->setText("9e18");
  duration_entry(*app_)->setText("1e400");
  peer(app_).do_toggle();
  EXPECT_TRUE(peer(app_).runner().running());
  EXPECT_EQ(interval_entry(*app_)->text(), "1");
  EXPECT_EQ(peer(app_).cfg().interval_ms, 60000);
  peer(app_).do_toggle();
  interval_entry(*app_)->setText("inf");
  app_->close();
  EXPECT_EQ(load_config().interval_ms_click, 60000);
  EXPECT_EQ(load_config().interval_unit_click, TimeUnit::Min);
}

}  // namespace
}  // namespace corvalt
