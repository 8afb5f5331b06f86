// The options overlay on a real window: opened from the Action card's
// Options button and used from the keyboard alone, the fixed point picked
// by a real click on the X server, and a run that takes the options.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <cstdlib>

#include "app_peer.h"
#include "app_support.h"
#include "support/fake_input.h"
#include "support/x11_fixture.h"
#include "support/x_focus_window.h"
#include "support/x_observer.h"
#include "ui/overlays/options_overlay.h"
#include "ui/overlays/overlay_host.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"

namespace corvalt {
namespace {

using namespace corvalt::test;

void send_key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(target, &release);
}

// Replaces the field's text key by key and presses Return, as the user does.
void type_into(ui::KitEntry* entry, const QString& text) {
  entry->setFocus(Qt::TabFocusReason);
  entry->selectAll();
  send_key(entry, Qt::Key_Delete);
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(entry, &press);
  }
  send_key(entry, Qt::Key_Return);
}

template <typename W>
W* named(QWidget& root, const char* name) {
  auto* w = root.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// A look by eye: with CORVALT_SHOT_DIR set, the window is saved as a PNG.
void shot(App& app, const char* name) {
  if (const char* dir = std::getenv("CORVALT_SHOT_DIR"))
    app.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

class OptionsOverlayTest : public AppWindowTest {
 protected:
  ui::OptionsOverlay* open_options() {
    auto* button = named<ui::KitButton>(*app_, "options_button");
    button->setFocus(Qt::TabFocusReason);
    send_key(button, Qt::Key_Space);
    return peer(app_).overlays().options_overlay();
  }
};

TEST_F(OptionsOverlayTest, ClickOptionsFromTheKeyboardReachTheSettings) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto* button = named<ui::KitButton>(*app_, "options_button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), "Options");
  // In the title's row: the card is no taller for it.
  auto* card = named<QWidget>(*app_, "action_card");
  EXPECT_LT(button->mapTo(card, QPoint(0, button->height())).y(), 32);

  ui::OptionsOverlay* overlay = open_options();
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(overlay->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == overlay);
  EXPECT_EQ(named<ui::KitLabel>(*overlay, "options_heading")->text(), "Mouse Click");
  EXPECT_EQ(overlay->findChild<ui::OptionMenu*>("playback_speed"), nullptr);
  shot(*app_, "options_click");

  // Click type: Space opens the menu, Down and Return pick.
  auto* type = named<ui::OptionMenu>(*overlay, "click_type");
  ASSERT_NO_FATAL_FAILURE(keyboard_pick_next(type));
  Config& cfg = peer(app_).cfg();
  EXPECT_EQ(cfg.click_type, ClickType::Double);

  // Position: the arrow key moves to "Fixed point"; the point is typed, and
  // one outside every screen is refused with a line that says so.
  auto* pointer = named<ui::KitRadioButton>(*overlay, "position_pointer");
  pointer->setFocus(Qt::TabFocusReason);
  send_key(pointer, Qt::Key_Right);
  EXPECT_TRUE(cfg.click_at_point);
  type_into(named<ui::KitEntry>(*overlay, "point_x"), "300");
  type_into(named<ui::KitEntry>(*overlay, "point_y"), "250");
  EXPECT_EQ(cfg.click_point_x, 300);
  EXPECT_EQ(cfg.click_point_y, 250);
  type_into(named<ui::KitEntry>(*overlay, "point_x"), "99999");
  EXPECT_EQ(cfg.click_point_x, 300);
  EXPECT_TRUE(overlay->status().contains("outside every screen"))
      << overlay->status().toStdString();
  EXPECT_EQ(named<ui::KitEntry>(*overlay, "point_x")->text(), "300");

  // Hold and random offset: whole milliseconds; text that is no number
  // gives the value back, a negative one 0.
  auto* hold = named<ui::KitEntry>(*overlay, "hold_ms");
  type_into(hold, "25");
  EXPECT_EQ(cfg.hold_ms, 25);
  type_into(hold, "soon");
  EXPECT_EQ(hold->text(), "25");
  type_into(named<ui::KitEntry>(*overlay, "random_offset_ms"), "-5");
  EXPECT_EQ(cfg.random_offset_ms, 0);
  type_into(named<ui::KitEntry>(*overlay, "random_offset_ms"), "50");
  EXPECT_EQ(cfg.random_offset_ms, 50);

  auto* safety = named<ui::KitCheckBox>(*overlay, "safety_stop");
  EXPECT_TRUE(safety->isEnabled());
  safety->setFocus(Qt::TabFocusReason);
  send_key(safety, Qt::Key_Space);
  EXPECT_TRUE(cfg.safety_stop);

  // Escape closes it; the settings file gets the options at closing.
  send_key(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(wait_until([&] { return peer(app_).overlays().overlay() == nullptr; }));
  app_->close();
  app_.reset();
  const Config saved = load_config();
  EXPECT_EQ(saved.click_type, ClickType::Double);
  EXPECT_TRUE(saved.click_at_point);
  EXPECT_EQ(saved.click_point_x, 300);
  EXPECT_EQ(saved.hold_ms, 25);
  EXPECT_EQ(saved.random_offset_ms, 50);
  EXPECT_TRUE(saved.safety_stop);
}

// Each action shows only its own options.
TEST_F(OptionsOverlayTest, EachActionShowsItsOwnOptions) {
  ASSERT_NO_FATAL_FAILURE(open());
  const struct {
    ActionKind action;
    const char* heading;
    const char* shot;
    bool offset, speed, click;
  } cases[] = {{ActionKind::Key, "Key(s) Press", "options_key", true, false, false},
               {ActionKind::Wiggle, "Mouse Wiggle", "options_wiggle", true, false, false},
               {ActionKind::Macro, "Macro", "options_macro", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    peer(app_).choose_action(c.action);
    ui::OptionsOverlay* overlay = open_options();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(named<ui::KitLabel>(*overlay, "options_heading")->text(), c.heading);
    EXPECT_EQ(overlay->findChild<ui::KitEntry*>("random_offset_ms") != nullptr, c.offset);
    EXPECT_EQ(overlay->findChild<ui::OptionMenu*>("playback_speed") != nullptr, c.speed);
    EXPECT_EQ(overlay->findChild<ui::OptionMenu*>("click_type") != nullptr, c.click);
    EXPECT_NE(overlay->findChild<ui::KitCheckBox*>("safety_stop"), nullptr);
    shot(*app_, c.shot);
    if (c.speed) {
      auto* speed = named<ui::OptionMenu>(*overlay, "playback_speed");
      ASSERT_NO_FATAL_FAILURE(keyboard_pick_next(speed));
      EXPECT_EQ(peer(app_).cfg().playback_speed, 2.0);
    }
    peer(app_).overlays().close_overlay();
  }
}

// "Pick point": the overlay stays and says what to do; the next left click
// anywhere on the screen sets the point and reaches no other window, since
// the pointer is held for the pick; Escape cancels a pick.
TEST_F(OptionsOverlayTest, PickPointTakesTheNextLeftClickAnywhere) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Another application's window where the click lands.
  XFocusWindow other("", 200, 200, 800, 600);
  ui::OptionsOverlay* overlay = open_options();
  ASSERT_NE(overlay, nullptr);
  send_key(named<ui::KitButton>(*overlay, "pick_point"), Qt::Key_Space);
  auto& host = peer(app_).overlays();
  ASSERT_TRUE(host.picking());
  ASSERT_EQ(host.options_overlay(), overlay);
  EXPECT_TRUE(overlay->status().contains("Click anywhere")) << overlay->status().toStdString();
  EXPECT_TRUE(overlay->status().contains("Escape cancels"));

  {
    // The user's click, somewhere away from the window, from another client.
    std::shared_ptr<InputService> user;
    ASSERT_NO_FATAL_FAILURE(open_x11_service(user));
    auto mouse = user->create_mouse();
    mouse->set_position(901, 702);
    mouse->click(MouseButton::Right);  // not the left button: ignored
    mouse->click(MouseButton::Left);
  }
  ASSERT_TRUE(wait_until([&] { return !host.picking(); }));
  EXPECT_EQ(other.button_presses(), 0) << "the clicks went through to the window beneath";
  EXPECT_EQ(peer(app_).cfg().click_point_x, 901);
  EXPECT_EQ(peer(app_).cfg().click_point_y, 702);
  EXPECT_TRUE(peer(app_).cfg().click_at_point);
  ASSERT_EQ(host.options_overlay(), overlay);
  EXPECT_EQ(named<ui::KitEntry>(*overlay, "point_x")->text(), "901");
  EXPECT_TRUE(overlay->status().contains("901, 702")) << overlay->status().toStdString();

  // Once the pick is over, clicks reach the other window again.
  {
    std::shared_ptr<InputService> user;
    ASSERT_NO_FATAL_FAILURE(open_x11_service(user));
    user->create_mouse()->click(MouseButton::Left);
  }
  EXPECT_TRUE(wait_until([&] { return other.button_presses() == 1; }));

  // Escape, a real key in the window: it ends the pick, not the overlay,
  // which Escape closes otherwise.
  ASSERT_TRUE(wait_until([&] {
    app_->activateWindow();
    return app_->isActiveWindow();
  }));
  send_key(named<ui::KitButton>(*overlay, "pick_point"), Qt::Key_Space);
  ASSERT_TRUE(host.picking());
  auto keyboard = shared_input()->create_keyboard();
  keyboard->press(Key::named("escape"));
  keyboard->release(Key::named("escape"));
  ASSERT_TRUE(wait_until([&] { return !host.picking(); }));
  spin(50);
  ASSERT_EQ(host.options_overlay(), overlay) << "Escape ends the pick, not the overlay";
  EXPECT_TRUE(overlay->status().contains("cancelled"));
  EXPECT_EQ(peer(app_).cfg().click_point_x, 901);

  // Escape in another application that has the keyboard cancels as well.
  send_key(named<ui::KitButton>(*overlay, "pick_point"), Qt::Key_Space);
  ASSERT_TRUE(host.picking());
  XFocusWindow focused_elsewhere("", 100, 100, 1000, 100);
  ASSERT_TRUE(wait_until([&] { return !app_->isActiveWindow(); }));
  keyboard->press(Key::named("escape"));
  keyboard->release(Key::named("escape"));
  EXPECT_TRUE(wait_until([&] { return !host.picking(); }));
  EXPECT_EQ(host.options_overlay(), overlay);
}

// The x and y of the fixed point are labelled, and cannot be edited while
// clicks go under the pointer.
TEST_F(OptionsOverlayTest, FixedPointFieldsAreLabelledAndOnlyForAFixedPoint) {
  ASSERT_NO_FATAL_FAILURE(open());
  ui::OptionsOverlay* overlay = open_options();
  ASSERT_NE(overlay, nullptr);
  for (const char* field : {"point_x", "point_y"}) {
    QLabel* caption = nullptr;
    for (auto* label : overlay->findChildren<QLabel*>())
      if (label->buddy() == named<ui::KitEntry>(*overlay, field)) caption = label;
    ASSERT_NE(caption, nullptr) << field;
    EXPECT_TRUE(caption->isVisible()) << field;
    EXPECT_EQ(caption->text(), field == std::string("point_x") ? "X:" : "Y:");
  }
  const struct {
    const char* radio;
    bool editable;
  } cases[] = {{"position_pointer", false}, {"position_fixed", true}, {"position_pointer", false}};
  for (const auto& c : cases) {
    named<ui::KitRadioButton>(*overlay, c.radio)->click();
    for (const char* field : {"point_x", "point_y"})
      EXPECT_EQ(named<ui::KitEntry>(*overlay, field)->isEnabled(), c.editable)
          << c.radio << " " << field;
  }
}

// The options button is styled as the card's other buttons, so it shows as
// well against the card, in the default accent and after a retheme.
TEST_F(OptionsOverlayTest, OptionsButtonLooksLikeTheOtherButtons) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto* options = named<ui::KitButton>(*app_, "options_button");
  auto* help = named<ui::KitButton>(*app_, "help_button");
  ASSERT_TRUE(options && help);
  for (Rgb accent : {peer(app_).cfg().accent(), "#c0392b"_rgb}) {
    peer(app_).theme().apply_accent(accent);
    EXPECT_EQ(options->fill(), help->fill());
    EXPECT_EQ(options->hover(), help->hover());
    EXPECT_EQ(options->border_color(), help->border_color());
    EXPECT_EQ(options->border_width(), 1);
    EXPECT_EQ(options->text_color(), help->text_color());
  }
}

// A run started from the window takes the options: a double click at the
// fixed point, and the pointer back where it was.
TEST_F(OptionsOverlayTest, RunFromTheWindowUsesTheOptions) {
  Config cfg;
  cfg.repeat_mode = RepeatMode::Fixed;
  cfg.repeat_count = 1;
  cfg.click_type = ClickType::Double;
  cfg.click_at_point = true;
  cfg.click_point_x = 700;
  cfg.click_point_y = 600;
  save_config(cfg);
  ASSERT_NO_FATAL_FAILURE(open());
  XObserver observer;
  peer(app_).do_toggle();
  ASSERT_TRUE(observer.wait_for_buttons(4)) << describe(observer.buttons());
  ASSERT_TRUE(wait_until([&] { return !peer(app_).run().running(); }));
  for (const auto& e : observer.buttons()) {
    EXPECT_EQ(e.x, 700);
    EXPECT_EQ(e.y, 600);
  }
  EXPECT_EQ(shared_input()->create_mouse()->position(), (Point{1200, 1000}));
}

// Where the safety stop cannot work it is shown disabled, with the reason.
// Every action has the hotkey mode; Click and Key(s) Press hold their
// press until the run stops. Both from the keyboard, into the settings, and
// shown again when the overlay reopens.
TEST_F(OptionsOverlayTest, HotkeyModeAndHoldUntilStoppedFromTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(open());
  const struct {
    ActionKind action;
    bool hold;
    bool Config::*until_stopped;
  } cases[] = {{ActionKind::Click, true, &Config::hold_until_stopped_click},
               {ActionKind::Key, true, &Config::hold_until_stopped_key},
               {ActionKind::Wiggle, false, nullptr},
               {ActionKind::Macro, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    peer(app_).cfg().hotkey_mode = HotkeyMode::Toggle;
    peer(app_).choose_action(c.action);
    ui::OptionsOverlay* overlay = open_options();
    ASSERT_NE(overlay, nullptr);
    auto* mode = named<ui::OptionMenu>(*overlay, "hotkey_mode");
    EXPECT_EQ(mode->accessibleName(), "Hotkey mode");
    EXPECT_EQ(mode->value(), "Toggle");
    ASSERT_NO_FATAL_FAILURE(keyboard_pick_next(mode));
    EXPECT_EQ(peer(app_).cfg().hotkey_mode, HotkeyMode::Hold);
    EXPECT_EQ(mode->value(), "Hold to run");

    auto* until = overlay->findChild<ui::KitCheckBox*>("hold_until_stopped");
    ASSERT_EQ(until != nullptr, c.hold);
    if (c.hold) {
      EXPECT_EQ(until->accessibleName(), "Hold until stopped");
      until->setFocus(Qt::TabFocusReason);
      send_key(until, Qt::Key_Space);
      EXPECT_TRUE(peer(app_).cfg().*c.until_stopped);
      // A press held until the stop has no time to type.
      if (auto* hold_ms = overlay->findChild<ui::KitEntry*>("hold_ms"))
        EXPECT_FALSE(hold_ms->isEnabled());
      if (c.action == ActionKind::Click) shot(*app_, "options_hold_to_run");
    }
    peer(app_).overlays().close_overlay();
    overlay = open_options();
    EXPECT_EQ(named<ui::OptionMenu>(*overlay, "hotkey_mode")->value(), "Hold to run");
    if (c.hold) {
      EXPECT_TRUE(named<ui::KitCheckBox>(*overlay, "hold_until_stopped")->isChecked());
      peer(app_).cfg().*c.until_stopped = false;
    }
    peer(app_).overlays().close_overlay();
  }
}

TEST(OptionsOverlayAlone, SafetyStopUnavailableSaysWhy) {
  QWidget window;
  window.resize(430, 500);
  Config cfg;
  cfg.safety_stop = true;
  ui::OptionsOverlay overlay(&window, cfg, ActionKind::Wiggle, {.safety_stop = false});
  auto* safety = named<ui::KitCheckBox>(overlay, "safety_stop");
  EXPECT_FALSE(safety->isEnabled());
  EXPECT_FALSE(safety->isChecked());
  auto* reason = named<ui::KitLabel>(overlay, "safety_reason");
  EXPECT_TRUE(reason->text().contains("cannot tell your pointer moves"));
  EXPECT_EQ(safety->accessibleDescription(), reason->text());
}

// Pick point is offered where the window can hold the pointer (X11), and
// shown disabled with its reason where it cannot (Wayland).
TEST(OptionsOverlayAlone, PickPointUnavailableUnderWaylandSaysWhy) {
  // The input service of a Wayland session cannot tell the user's pointer.
  struct WaylandInput : FakeInput {
    bool can_tell_own_pointer_moves() const override { return false; }
  };
  const ui::OptionsAvailable wayland = ui::OverlayHost::options_available(WaylandInput{});
  EXPECT_FALSE(wayland.pick_point);
  EXPECT_FALSE(wayland.safety_stop);
  const ui::OptionsAvailable x11 = ui::OverlayHost::options_available(*shared_input());
  EXPECT_TRUE(x11.pick_point);
  EXPECT_TRUE(x11.safety_stop);

  QWidget window;
  window.resize(430, 500);
  Config cfg;
  ui::OptionsOverlay overlay(&window, cfg, ActionKind::Click, wayland);
  auto* pick = named<ui::KitButton>(overlay, "pick_point");
  EXPECT_FALSE(pick->isEnabled());
  auto* reason = named<ui::KitLabel>(overlay, "pick_reason");
  EXPECT_TRUE(reason->text().contains("Wayland")) << reason->text().toStdString();
  EXPECT_EQ(pick->accessibleDescription(), reason->text());
  // The point can still be typed.
  named<ui::KitRadioButton>(overlay, "position_fixed")->click();
  EXPECT_TRUE(named<ui::KitEntry>(overlay, "point_x")->isEnabled());
}

}  // namespace
}  // namespace corvalt
