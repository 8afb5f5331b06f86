// The kit from the keyboard and through the accessibility interfaces: the
// focus ring, key activation, stepping, opening option menus, and the roles,
// names and actions that screen readers see.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <chrono>
#include <thread>

#include "app_support.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_focus.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {
namespace {

const QColor kRing("#ff00ff");

using test::wait_until;

void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, mods);
  QApplication::sendEvent(w, &release);
}

int ring_pixels(QWidget* w) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == kRing;
  return n;
}

// One of each kind of control in an active window.
struct Panel {
  QWidget window;
  KitButton* button = new KitButton("Start");
  OptionMenu* menu = new OptionMenu({"left", "right", "middle"});
  KitRadioButton* radio = new KitRadioButton("Mouse Click");
  KitRadioButton* radio2 = new KitRadioButton("Key(s) Press");
  KitCheckBox* check = new KitCheckBox("Exact Movements");
  KitEntry* entry = new KitEntry;
  QButtonGroup group;

  Panel() {
    kit::set_focus_ring_color(kRing);
    auto* row = new QHBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{button, menu, radio, radio2, check, entry})
      row->addWidget(w);
    button->setFixedSize(90, 40);
    menu->setFixedWidth(110);
    group.addButton(radio);
    group.addButton(radio2);
    radio->setChecked(true);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(wait_until([&] { return window.isActiveWindow(); }));
  }
};

TEST(KitKeyboard, FocusRingOnlyForKeyboardFocus) {
  Panel p;
  for (QWidget* w : std::initializer_list<QWidget*>{p.button, p.menu, p.radio, p.check, p.entry}) {
    const char* what = w->metaObject()->className();
    p.window.setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(ring_pixels(w), 0) << what;
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wait_until([&] { return w->hasFocus(); })) << what;
    EXPECT_GT(ring_pixels(w), 40) << what;
  }
  // A click into an entry focuses it without a ring.
  p.window.setFocus(Qt::OtherFocusReason);
  p.entry->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(wait_until([&] { return p.entry->hasFocus(); }));
  EXPECT_EQ(ring_pixels(p.entry), 0);
}

TEST(KitKeyboard, SpaceAndReturnPressButtons) {
  Panel p;
  int clicks = 0;
  QObject::connect(p.button, &QAbstractButton::clicked, [&] { ++clicks; });
  p.button->setFocus(Qt::TabFocusReason);
  key(p.button, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  key(p.button, Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
  key(p.button, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks, 3);
  // Return acts on the release: while it is down, nothing has happened yet.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(p.button, &press);
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(p.button->isDown());
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(p.button, &release);
  EXPECT_EQ(clicks, 4);
  p.button->setEnabled(false);
  key(p.button, Qt::Key_Return);
  EXPECT_EQ(clicks, 4);
}

TEST(KitKeyboard, ArrowsMoveWithinARadioGroup) {
  Panel p;
  int clicked2 = 0;
  QObject::connect(p.radio2, &QAbstractButton::clicked, [&] { ++clicked2; });
  p.radio->setFocus(Qt::TabFocusReason);
  key(p.radio, Qt::Key_Right);
  EXPECT_TRUE(p.radio2->isChecked());
  EXPECT_FALSE(p.radio->isChecked());
  EXPECT_TRUE(p.radio2->hasFocus());
  EXPECT_EQ(clicked2, 1);  // through the click, so the owner's handler runs
  // Only the checked button of a group is a Tab stop.
  EXPECT_FALSE(p.radio->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(p.radio2->focusPolicy() & Qt::TabFocus);
}

// Every arrow moves the choice within a group of one row: Up and Down to the
// previous and next button, and round at the ends, never out of the group.
TEST(KitKeyboard, EveryArrowMovesWithinAOneRowRadioGroup) {
  Panel p;
  p.radio->setFocus(Qt::TabFocusReason);
  const struct {
    int key;
    KitRadioButton* to;
  } moves[] = {{Qt::Key_Down, p.radio2}, {Qt::Key_Down, p.radio},  {Qt::Key_Up, p.radio2},
               {Qt::Key_Up, p.radio},    {Qt::Key_Left, p.radio2}, {Qt::Key_Right, p.radio}};
  for (const auto& m : moves) {
    key(QApplication::focusWidget(), m.key);
    EXPECT_EQ(QApplication::focusWidget(), m.to) << m.key;
    EXPECT_TRUE(m.to->isChecked()) << m.key;
  }
}

// Up and Down step an option menu's value as in a combo box, stopping at the
// ends, Home and End go to the ends; the focus stays and no menu opens. Only
// a real change runs the callback.
TEST(KitKeyboard, ArrowsStepAnOptionMenuAsAComboBox) {
  Panel p;
  QStringList picked;
  p.menu->set_on_changed([&](const QString& v) { picked << v; });
  p.menu->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(wait_until([&] { return p.menu->hasFocus(); }));
  const struct {
    int key;
    const char* value;
  } steps[] = {{Qt::Key_Down, "right"}, {Qt::Key_Down, "middle"}, {Qt::Key_Down, "middle"},
               {Qt::Key_Up, "right"},   {Qt::Key_Home, "left"},   {Qt::Key_Up, "left"},
               {Qt::Key_End, "middle"}};
  for (const auto& s : steps) {
    key(p.menu, s.key);
    EXPECT_EQ(p.menu->value(), s.value) << s.key;
    EXPECT_TRUE(p.menu->hasFocus()) << s.key;
    EXPECT_FALSE(p.menu->menu()->isVisible()) << s.key;
  }
  EXPECT_EQ(picked, (QStringList{"right", "middle", "right", "left", "middle"}));
}

TEST(KitKeyboard, UpDownAndPagesStepAField) {
  Panel p;
  int total = 0, calls = 0;
  p.entry->set_step_handler([&](int d) {
    total += d;
    ++calls;
  });
  p.entry->setFocus(Qt::TabFocusReason);
  const struct {
    int key;
    int total;
  } cases[] = {{Qt::Key_Up, 1}, {Qt::Key_Down, -1}, {Qt::Key_PageUp, 10}, {Qt::Key_PageDown, -10}};
  for (const auto& c : cases) {
    total = 0;
    key(p.entry, c.key);
    EXPECT_EQ(total, c.total) << c.key;
  }
  // Without a step operation the keys are the line edit's.
  KitEntry plain;
  plain.setText("12");
  key(&plain, Qt::Key_Up);
  EXPECT_EQ(plain.text(), "12");
}

TEST(KitKeyboard, OptionMenuOpensFromTheKeyboard) {
  Panel p;
  QString picked;
  p.menu->set_on_changed([&](const QString& v) { picked = v; });
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
  } openers[] = {{Qt::Key_Space, Qt::NoModifier},
                 {Qt::Key_Return, Qt::NoModifier},
                 {Qt::Key_Down, Qt::AltModifier}};
  for (const auto& o : openers) {
    p.menu->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wait_until([&] { return p.menu->hasFocus(); }));
    key(p.menu, o.key, o.mods);
    ASSERT_TRUE(wait_until([&] { return p.menu->menu()->isVisible(); })) << o.key;
    // The current value is the active entry; Down and Return pick the next.
    const QString before = p.menu->value();
    key(p.menu->menu(), Qt::Key_Down);
    key(p.menu->menu(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return !p.menu->menu()->isVisible(); }));
    EXPECT_NE(p.menu->value(), before);
    EXPECT_EQ(picked, p.menu->value());
    // Focus returns to the menu, ring and all.
    ASSERT_TRUE(wait_until([&] { return p.menu->hasFocus(); }));
    EXPECT_GT(ring_pixels(p.menu), 40);
  }
}

TEST(KitAccessible, RolesNamesAndStates) {
  Panel p;
  auto* caption = new QLabel("Button:", &p.window);
  caption->setBuddy(p.menu);
  RoundedFrame card(&p.window);
  card.setAccessibleName("Action");
  RoundedFrame pane(&p.window);

  const struct {
    QWidget* w;
    QAccessible::Role role;
    QString name;
  } cases[] = {
      {p.button, QAccessible::Button, "Start"},
      {p.menu, QAccessible::ComboBox, "Button:"},
      {p.radio, QAccessible::RadioButton, "Mouse Click"},
      {p.check, QAccessible::CheckBox, "Exact Movements"},
      {&card, QAccessible::Grouping, "Action"},
      {&pane, QAccessible::Pane, ""},
  };
  for (const auto& c : cases) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.w);
    ASSERT_TRUE(iface) << c.name.toStdString();
    EXPECT_EQ(iface->role(), c.role) << c.name.toStdString();
    EXPECT_EQ(iface->text(QAccessible::Name), c.name) << c.name.toStdString();
  }
  QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(p.menu);
  EXPECT_EQ(menu->text(QAccessible::Value), "left");
  p.menu->set_value("middle");
  EXPECT_EQ(menu->text(QAccessible::Value), "middle");
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(p.radio)->state().checked);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(p.radio2)->state().checked);
  // A symbol button keeps the name that says what it does.
  KitButton up("▲");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&up)->text(QAccessible::Name), "Increase");
}

// An assistive technology's action is the control's click: the owner's
// handler runs, exactly as for the mouse.
TEST(KitAccessible, ActionsGoThroughTheClick) {
  Panel p;
  int button_clicks = 0, radio_clicks = 0;
  QObject::connect(p.button, &QAbstractButton::clicked, [&] { ++button_clicks; });
  QObject::connect(p.radio2, &QAbstractButton::clicked, [&] { ++radio_clicks; });

  auto act = [](QWidget* w, const QString& name) {
    QAccessibleActionInterface* a = QAccessible::queryAccessibleInterface(w)->actionInterface();
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->actionNames().contains(name)) << a->actionNames().join(",").toStdString();
    a->doAction(name);
  };
  act(p.button, QAccessibleActionInterface::pressAction());
  act(p.radio2, QAccessibleActionInterface::toggleAction());
  ASSERT_TRUE(wait_until([&] { return button_clicks == 1 && radio_clicks == 1; }));
  EXPECT_TRUE(p.radio2->isChecked());
  EXPECT_FALSE(p.radio->isChecked());  // the group stays exclusive

  act(p.menu, QAccessibleActionInterface::showMenuAction());
  ASSERT_TRUE(wait_until([&] { return p.menu->menu()->isVisible(); }));
  p.menu->menu()->close();
}

}  // namespace
}  // namespace corvalt::ui
