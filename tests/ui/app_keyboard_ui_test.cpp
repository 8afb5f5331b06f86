// The window from the keyboard alone: the Tab order, every kind of control
// operated by keys, the focus ring, the capture that can be cancelled, and the
// keys of our own runs that must not operate the window.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QMenu>
#include <cstdlib>

#include "app_peer.h"
#include "app_support.h"
#include "model/event_record.h"
#include "support/x_observer.h"
#include "support/x_send_key.h"
#include "ui/overlays/overlay_frame.h"
#include "ui/overlays/overlay_host.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"

namespace corvalt {
namespace {

using namespace corvalt::test;

QString a11y_name(QWidget* w) {
  QAccessibleInterface* i = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  return i ? i->text(QAccessible::Name) : QString();
}

void send_key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(target, &release);
}

QWidget* focused(App& app) {
  QWidget* f = QApplication::focusWidget();
  return f ? f : &app;
}

// Every Tab stop from the window itself, once round, by accessible name.
QStringList tab_walk(App& app, bool forward) {
  app.setFocus(Qt::OtherFocusReason);
  QStringList names;
  for (int i = 0; i < 40; ++i) {
    send_key(focused(app), forward ? Qt::Key_Tab : Qt::Key_Backtab,
             forward ? Qt::NoModifier : Qt::ShiftModifier);
    const QString name = a11y_name(QApplication::focusWidget());
    if (!names.isEmpty() && name == names.front()) break;
    names << name;
  }
  return names;
}

// Pixels of exactly the accent: the focus ring's.
int ring_pixels(QWidget* w, const QColor& accent) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == accent;
  return n;
}

// A look by eye: with CORVALT_SHOT_DIR set, the window is saved as a PNG.
void shot(App& app, const char* name) {
  if (const char* dir = std::getenv("CORVALT_SHOT_DIR"))
    app.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

class AppKeyboard : public AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    open();
    // No click run may race through the tests at 1 ms.
    peer(app_).cfg().interval_ms = 40;
    interval_entry(*app_)->setText("40");
  }
  void choose(const std::string& action, const std::string& mode) {
    peer(app_).choose_action(*parse_action_kind(action));
    peer(app_).choose_repeat(*parse_repeat_mode(mode));
    spin(60);  // the fit that follows
  }
  QColor accent() const { return qc(app_->config().accent()); }
};

TEST_F(AppKeyboard, TabWalksEveryControlInReadingOrder) {
  const QStringList tail = {"Change hotkey", "Help", "Macros", "Theme"};
  const struct {
    const char* action;
    const char* mode;
    QStringList order;
  } cases[] = {
      {"click", "infinite",
       QStringList{"Start", "Options", "Mouse Click", "Button:", "Interval", "Interval unit",
                   "Infinite"} +
           tail},
      {"key", "fixed",
       QStringList{"Start", "Options", "Key(s) Press", "Change key", "Interval", "Interval unit",
                   "Fixed", "Repeat count"} +
           tail},
      {"wiggle", "timed",
       QStringList{"Start", "Options", "Mouse Wiggle", "Shape:", "Interval", "Interval unit",
                   "Timed", "Duration", "Duration unit"} +
           tail},
      // Built when first chosen, after the rest of the window.
      {"macro", "infinite",
       QStringList{"Record", "Options", "Macro", "Saved macro", "Record New", "Edit selected macro",
                   "Delete selected macro", "Interval", "Interval unit", "Infinite"} +
           tail},
  };
  for (const auto& c : cases) {
    choose(c.action, c.mode);
    EXPECT_EQ(tab_walk(*app_, true).join(" | ").toStdString(), c.order.join(" | ").toStdString());
    QStringList back = c.order;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(tab_walk(*app_, false).join(" | ").toStdString(), back.join(" | ").toStdString());
  }
}

TEST_F(AppKeyboard, KeysOperateEveryKindOfControl) {
  // The run button: Space starts, Return stops.
  app_->setFocus(Qt::OtherFocusReason);
  send_key(app_.get(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), run_button(*app_));
  send_key(run_button(*app_), Qt::Key_Space);
  ASSERT_TRUE(wait_until([&] { return peer(app_).runner().running(); }));
  EXPECT_EQ(run_button(*app_)->text(), "Stop");
  // The button keeps the focus, so the key that started the run stops it.
  EXPECT_EQ(QApplication::focusWidget(), run_button(*app_));
  send_key(run_button(*app_), Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return !peer(app_).runner().running(); }));
  EXPECT_EQ(run_button(*app_)->text(), "Start");

  // The action choice: arrows move it, and the card follows as for a click.
  auto* click = named<ui::KitRadioButton>(*app_, "action_click");
  click->setFocus(Qt::TabFocusReason);
  const struct {
    int key;
    const char* action;
    const char* sub;
  } moves[] = {{Qt::Key_Right, "key", "key_sub"},
               {Qt::Key_Down, "macro", "macro_sub"},
               {Qt::Key_Left, "wiggle", "wiggle_sub"},
               {Qt::Key_Up, "click", "mouse_sub"}};
  for (const auto& m : moves) {
    send_key(QApplication::focusWidget(), m.key);
    EXPECT_EQ(name(peer(app_).action()), m.action);
    EXPECT_TRUE(named<QWidget>(*app_, m.sub)->isVisible()) << m.action;
    EXPECT_TRUE(
        named<ui::KitRadioButton>(*app_, (std::string("action_") + m.action).c_str())->isChecked());
  }
  EXPECT_EQ(app_->config().action_type, ActionKind::Click);

  // The repeat choice.
  named<ui::KitRadioButton>(*app_, "repeat_infinite")->setFocus(Qt::TabFocusReason);
  send_key(QApplication::focusWidget(), Qt::Key_Right);
  EXPECT_EQ(peer(app_).repeat_mode(), RepeatMode::Fixed);
  ASSERT_TRUE(wait_until([&] { return count_entry(*app_)->isVisible(); }));

  // An option menu: Space opens it, Down and Return pick; Alt+Down opens it,
  // Escape closes it unchanged.
  ui::OptionMenu* menu = mouse_menu(*app_);
  ASSERT_NO_FATAL_FAILURE(keyboard_pick_next(menu));
  EXPECT_EQ(menu->value(), "right");
  ASSERT_TRUE(wait_until([&] { return menu->hasFocus(); }));
  send_key(menu, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(wait_until([&] { return menu->menu()->isVisible(); }));
  send_key(menu->menu(), Qt::Key_Escape);
  ASSERT_TRUE(wait_until([&] { return !menu->menu()->isVisible(); }));
  EXPECT_EQ(menu->value(), "right");

  // A numeric field steps as its arrows do.
  ui::KitEntry* entry = interval_entry(*app_);
  entry->setFocus(Qt::TabFocusReason);
  const struct {
    int key;
    std::int64_t ms;
  } steps[] = {{Qt::Key_Up, 41}, {Qt::Key_PageUp, 51}, {Qt::Key_Down, 50}, {Qt::Key_PageDown, 40}};
  for (const auto& s : steps) {
    send_key(entry, s.key);
    EXPECT_EQ(app_->config().interval_ms, s.ms) << s.key;
    EXPECT_EQ(entry->text(), QString::number(s.ms));
  }

  // A plain button: Return presses "Change hotkey", which then reads
  // "Cancel"; pressing it again cancels.
  QAbstractButton* change = button_named(*app_, "Change hotkey");
  change->setFocus(Qt::TabFocusReason);
  send_key(change, Qt::Key_Return);
  EXPECT_EQ(change->text(), "Cancel");
  EXPECT_EQ(hotkey_label(*app_)->text(), QString::fromUtf8("Hold keys, release…"));
  change->click();
  EXPECT_EQ(change->text(), "Change");
  EXPECT_EQ(hotkey_label(*app_)->text(), "F6");
}

// An open overlay keeps the keyboard: Tab and Shift+Tab go round its own
// controls only, never to the covered controls behind it, and its close
// gives the focus back to the control that opened it.
TEST_F(AppKeyboard, AnOpenOverlayKeepsTheKeyboardAndGivesItBack) {
  for (const char* opener_name : {"Options", "Help", "Macros", "Theme"}) {
    SCOPED_TRACE(opener_name);
    ASSERT_TRUE(wait_until([&] {
      app_->activateWindow();
      return app_->isActiveWindow();
    }));
    QAbstractButton* opener = button_named(*app_, opener_name);
    ASSERT_NE(opener, nullptr);
    opener->setFocus(Qt::TabFocusReason);
    send_key(opener, Qt::Key_Space);
    spin(50);  // the saved-macros list fills in once the library is read
    ui::OverlayFrame* overlay = peer(app_).overlays().overlay();
    ASSERT_NE(overlay, nullptr);
    for (bool forward : {true, false}) {
      QStringList walk;
      for (int i = 0; i < 50; ++i) {
        send_key(focused(*app_), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                 forward ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget* now = QApplication::focusWidget();
        walk << a11y_name(now);
        ASSERT_TRUE(now && overlay->isAncestorOf(now))
            << "left the overlay for " << walk.back().toStdString() << " after "
            << walk.join(" | ").toStdString();
      }
      EXPECT_TRUE(walk.contains("Close")) << walk.join(" | ").toStdString();
    }
    // Close, from the keyboard: the opener has the focus again.
    QAbstractButton* close = overlay->close_button();
    close->setFocus(Qt::TabFocusReason);
    send_key(close, Qt::Key_Space);
    ASSERT_TRUE(wait_until([&] { return peer(app_).overlays().overlay() == nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), opener);
  }
}

TEST_F(AppKeyboard, FocusRingForKeyboardFocusOnly) {
  const QColor a = accent();
  QWidget* controls[] = {run_button(*app_), named<QWidget>(*app_, "action_click"),
                         mouse_menu(*app_), interval_entry(*app_)};
  const char* shots[] = {"focus_button", "focus_choice", "focus_menu", "focus_field"};
  for (int i = 0; i < 4; ++i) {
    QWidget* w = controls[i];
    app_->setFocus(Qt::OtherFocusReason);
    spin(20);
    const int before = ring_pixels(w, a);
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wait_until([&] { return w->hasFocus(); }));
    EXPECT_GT(ring_pixels(w, a), before + 40) << shots[i];
    shot(*app_, shots[i]);
  }
  // A click elsewhere (on a card's title) takes the focus and the ring away
  // from the control that Tab left focused, and leaves none on what it
  // clicks.
  run_button(*app_)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(wait_until([&] { return run_button(*app_)->hasFocus(); }));
  real_click(glass_cards(*app_)[2], QPoint(30, 14));
  ASSERT_TRUE(wait_until([&] { return app_->hasFocus(); }));
  real_click(named<QWidget>(*app_, "repeat_fixed"));
  ASSERT_TRUE(wait_until([&] { return peer(app_).repeat_mode() == RepeatMode::Fixed; }));
  EXPECT_FALSE(named<QWidget>(*app_, "repeat_fixed")->hasFocus());
  // The defocus click still commits a typed field.
  ui::KitEntry* entry = interval_entry(*app_);
  entry->setFocus(Qt::MouseFocusReason);
  entry->setText("75");
  real_click(glass_cards(*app_)[0], QPoint(30, 14));
  ASSERT_TRUE(wait_until([&] { return app_->config().interval_ms == 75; }));
}

// Real keys through the X server: the listener captures, the window stays
// out of it.
TEST_F(AppKeyboard, EscapeOrCancelEndsACaptureAndChangesNothing) {
  auto kb = shared_input()->create_keyboard();
  auto tap = [&](std::vector<std::string> names) {
    for (const auto& n : names) kb->press(Key::named(n));
    for (auto it = names.rbegin(); it != names.rend(); ++it) kb->release(Key::named(*it));
  };
  QAbstractButton* change = button_named(*app_, "Change hotkey");

  // Escape alone cancels.
  change->click();
  ASSERT_EQ(change->text(), "Cancel");
  tap({"escape"});
  ASSERT_TRUE(wait_until([&] { return change->text() == "Change"; }));
  EXPECT_EQ(hotkey_label(*app_)->text(), "F6");
  EXPECT_EQ(app_->config().hotkey, (KeyCombo{"f6"}));
  EXPECT_FALSE(peer(app_).bridge().capturing());

  // With a modifier, Escape is captured.
  change->click();
  tap({"ctrl_l", "escape"});
  ASSERT_TRUE(wait_until([&] { return change->text() == "Change"; }));
  EXPECT_EQ(hotkey_label(*app_)->text(), "Ctrl  +  Esc");
  EXPECT_EQ(app_->config().hotkey, (KeyCombo{"ctrl", "escape"}));

  // The key card's "Cancel" ends its capture: a later key changes nothing.
  choose("key", "infinite");
  QAbstractButton* change_key = button_named(*app_, "Change key");
  real_click(change_key);
  ASSERT_EQ(change_key->text(), "Cancel");
  EXPECT_EQ(a11y_name(change_key), "Cancel");
  real_click(change_key);
  EXPECT_EQ(change_key->text(), "Change");
  EXPECT_EQ(key_label(*app_)->text(), "Space");
  tap({"f7"});
  spin(300);
  EXPECT_EQ(key_label(*app_)->text(), "Space");
  EXPECT_EQ(app_->config().key_to_press, (KeyCombo{"space"}));
}

std::size_t key_downs(const XObserver& obs, unsigned long keysym) {
  std::size_t n = 0;
  for (const auto& e : obs.keys())
    if (e.kind == ObservedEvent::Kind::KeyDown && e.keysym == keysym) ++n;
  return n;
}

// A key run types Space or Return into our own window with the run button
// focused: the run goes on.
TEST_F(AppKeyboard, OwnKeyRunDoesNotPressTheFocusedRunButton) {
  XObserver obs;
  const struct {
    const char* key;
    unsigned long keysym;
  } cases[] = {{"space", XK_space}, {"enter", XK_Return}};
  for (const auto& c : cases) {
    peer(app_).cfg().key_to_press = {c.key};
    choose("key", "infinite");
    const std::size_t before = key_downs(obs, c.keysym);
    peer(app_).do_toggle();
    ASSERT_TRUE(peer(app_).runner().running());
    run_button(*app_)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wait_until([&] { return key_downs(obs, c.keysym) >= before + 5; }, 5000)) << c.key;
    spin(200);
    EXPECT_TRUE(peer(app_).runner().running()) << c.key;
    EXPECT_EQ(run_button(*app_)->text(), "Stop") << c.key;
    peer(app_).do_toggle();
    ASSERT_FALSE(peer(app_).runner().running());
  }
}

// A macro typing "9" plays while the Interval field has the focus: the
// field is left alone, and the user's own key still reaches it.
TEST_F(AppKeyboard, OwnPlaybackDoesNotTypeIntoTheIntervalField) {
  XObserver obs;
  EventList events;
  for (EventKind kind : {EventKind::KeyPressed, EventKind::KeyReleased})
    events.push_back(EventRecord::from_event({.kind = kind, .delay_ms = 20, .key = "9"}));
  ui::KitEntry* entry = interval_entry(*app_);
  entry->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(wait_until([&] { return entry->hasFocus(); }));
  entry->setText("40");
  peer(app_).runner().play_macro(events, PlayRequest{.interval_ms = 20});
  ASSERT_TRUE(wait_until([&] { return key_downs(obs, XK_9) >= 5; }, 5000));
  spin(200);
  EXPECT_EQ(entry->text(), "40");

  send_core_key(app_->winId(), XK_5);
  EXPECT_TRUE(wait_until([&] { return entry->text() == "405"; })) << entry->text().toStdString();
  peer(app_).runner().stop();
}

}  // namespace
}  // namespace corvalt
