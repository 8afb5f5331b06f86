// Synthetic input against a real X server: what the service sends is checked
// with an XRecord observer, i.e. as the server saw it.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as None and Bool.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/x11/x11_input_service.h"
#include "input/xkb/keysyms.h"
#include "support/x11_fixture.h"
#include "support/x_display.h"
#include "support/x_observer.h"

namespace corvalt {
namespace {

using test::ObservedEvent;
using test::XObserver;
using Kind = ObservedEvent::Kind;

class SynthesisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::open_x11_service(service));
    mouse = service->create_mouse();
    keyboard = service->create_keyboard();
  }

  void tap(const Key& k) {
    keyboard->press(k);
    keyboard->release(k);
  }

  // Key presses seen so far, as keysyms.
  static std::vector<unsigned long> pressed_keysyms(const XObserver::Events& keys) {
    std::vector<unsigned long> out;
    for (const auto& e : keys)
      if (e.kind == Kind::KeyDown) out.push_back(e.keysym);
    return out;
  }

  std::shared_ptr<InputService> service;
  std::unique_ptr<SyntheticMouse> mouse;
  std::unique_ptr<SyntheticKeyboard> keyboard;
  XObserver observer;
};

// The whole core keyboard mapping, to compare before and after.
std::vector<KeySym> keyboard_mapping() {
  Display* dpy = XOpenDisplay(nullptr);
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(dpy, &min, &max);
  KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> out(syms, syms + (max - min + 1) * per);
  XFree(syms);
  XCloseDisplay(dpy);
  return out;
}

TEST_F(SynthesisTest, PointerIsSetReadAndSeenByTheServer) {
  for (Point p : {Point{10, 20}, Point{0, 0}, Point{1279, 1023}, Point{640, 512}}) {
    mouse->set_position(p.x, p.y);
    EXPECT_EQ(mouse->position(), p);
  }
  ASSERT_TRUE(observer.wait_for([](const XObserver::Events& all) {
    return !all.empty() && all.back().x == 640 && all.back().y == 512;
  })) << test::describe(observer.events());
}

TEST_F(SynthesisTest, ButtonsArriveAsPressAndRelease) {
  struct Case {
    MouseButton button;
    int x11_button;
  };
  for (Case c :
       {Case{MouseButton::Left, 1}, Case{MouseButton::Middle, 2}, Case{MouseButton::Right, 3}}) {
    SCOPED_TRACE(c.x11_button);
    observer.clear();
    mouse->click(c.button);
    mouse->press(c.button);
    mouse->release(c.button);
    ASSERT_TRUE(observer.wait_for_buttons(4)) << test::describe(observer.events());
    auto b = observer.buttons();
    ASSERT_EQ(b.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(b[i].button, c.x11_button);
      EXPECT_EQ(b[i].kind, i % 2 == 0 ? Kind::ButtonDown : Kind::ButtonUp);
    }
  }
}

TEST_F(SynthesisTest, ScrollStepsUseTheWheelButtons) {
  struct Case {
    int dx, dy;
    int button;
    int steps;
  };
  for (Case c : {Case{0, 1, 4, 1}, Case{0, -2, 5, 2}, Case{-1, 0, 6, 1}, Case{3, 0, 7, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
    observer.clear();
    mouse->scroll(c.dx, c.dy);
    ASSERT_TRUE(observer.wait_for_buttons(2 * c.steps)) << test::describe(observer.events());
    auto b = observer.buttons();
    ASSERT_EQ(b.size(), static_cast<size_t>(2 * c.steps));
    for (size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(b[i].button, c.button);
      EXPECT_EQ(b[i].is_press(), i % 2 == 0);
    }
  }
}

TEST_F(SynthesisTest, EverySpecialKeyArrivesAsItsKeysym) {
  for (const std::string& name : special_key_names()) {
    SCOPED_TRACE(name);
    observer.clear();
    tap(Key::named(name));
    ASSERT_TRUE(observer.wait_for_keys(2)) << test::describe(observer.events());
    auto keys = observer.keys();
    EXPECT_EQ(keys[0].kind, Kind::KeyDown);
    EXPECT_EQ(keys[0].keysym, *xkb::keysym_for_special(name)) << test::describe(keys);
    EXPECT_EQ(keys.back().kind, Kind::KeyUp);
    EXPECT_EQ(keys.back().keycode, keys[0].keycode);
    // Lock keys are toggled back so that later cases type plain characters.
    if (name == "caps_lock" || name == "num_lock" || name == "scroll_lock") {
      tap(Key::named(name));
      ASSERT_TRUE(observer.wait_for_keys(4));
    }
  }
}

TEST_F(SynthesisTest, CombinationKeepsItsOrder) {
  keyboard->press(Key::named("ctrl"));
  keyboard->press(Key::named("shift"));
  keyboard->press(Key::chr(U'a'));
  keyboard->release(Key::chr(U'a'));
  keyboard->release(Key::named("shift"));
  keyboard->release(Key::named("ctrl"));
  ASSERT_TRUE(observer.wait_for_keys(6)) << test::describe(observer.events());
  auto keys = observer.keys();
  std::vector<Kind> kinds;
  for (auto& e : keys) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::KeyDown, Kind::KeyDown, Kind::KeyDown, Kind::KeyUp,
                                      Kind::KeyUp, Kind::KeyUp}));
  EXPECT_EQ(keys[0].keysym, static_cast<unsigned long>(XK_Control_L));
  EXPECT_EQ(keys[1].keysym, static_cast<unsigned long>(XK_Shift_L));
  EXPECT_EQ(keys[2].keysym, static_cast<unsigned long>(XK_A));  // with Shift held
  EXPECT_EQ(keys[2].state & (ShiftMask | ControlMask), unsigned(ShiftMask | ControlMask));
  EXPECT_EQ(keys[5].keysym, static_cast<unsigned long>(XK_Control_L));
}

TEST_F(SynthesisTest, CharactersUseTheirShiftLevel) {
  struct Case {
    char32_t c;
    KeySym keysym;
    bool shifted;
  };
  for (Case c : {Case{U'A', XK_A, true}, Case{U'!', XK_exclam, true}, Case{U'a', XK_a, false},
                 Case{U'7', XK_7, false}, Case{U' ', XK_space, false}}) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    observer.clear();
    tap(Key::chr(c.c));
    ASSERT_TRUE(observer.wait_for_keys(c.shifted ? 4 : 2)) << test::describe(observer.events());
    auto keys = observer.keys();
    auto presses = pressed_keysyms(keys);
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back(), c.keysym) << test::describe(keys);
    EXPECT_EQ(presses.size(), c.shifted ? 2u : 1u) << test::describe(keys);
    // Shift is not left held.
    if (c.shifted) {
      EXPECT_EQ(keys.back().kind, Kind::KeyUp);
    }
  }
}

TEST_F(SynthesisTest, CharactersOutsideTheLayoutUseSpareKeycodesAndAreRestored) {
  // Two services must not leave a trace: compare with no service open.
  mouse.reset();
  keyboard.reset();
  service.reset();
  const auto before = keyboard_mapping();
  std::string error;
  service = open_x11_input_service(nullptr, &error);
  ASSERT_TRUE(service) << error;
  keyboard = service->create_keyboard();

  // More characters than spare keycodes, so that spares are reused; each is
  // read before the next is typed, as an application would.
  const char32_t chars[] = {U'é', U'€', U'ж', U'ω', U'ñ', U'é', U'☃'};
  for (char32_t c : chars) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    observer.clear();
    tap(Key::chr(c));
    ASSERT_TRUE(observer.wait_for_keys(2)) << test::describe(observer.events());
    auto keys = observer.keys();
    EXPECT_EQ(keys[0].character, c) << test::describe(keys);
    EXPECT_EQ(keys[0].keysym, xkb::char_to_keysym(c));
    EXPECT_EQ(keys[1].keycode, keys[0].keycode);
  }
  keyboard.reset();
  service.reset();
  EXPECT_EQ(keyboard_mapping(), before);
}

// A recording's "B" press and "b" release (Shift let go first): the release
// lets go of the key the press used, and nothing stays noted as held, so the
// spare keycode a character outside the layout borrowed is given back once
// typing pauses.
TEST_F(SynthesisTest, AReleaseUnderAnotherLevelLetsGoOfThePressedKey) {
  const auto before = keyboard_mapping();
  for (const auto& [press, release] : {std::pair{U'B', U'b'}, std::pair{U'Ж', U'ж'}}) {
    SCOPED_TRACE(static_cast<unsigned>(press));
    observer.clear();
    keyboard->press(Key::chr(press));
    keyboard->release(Key::chr(release));
    // Shift down, the key down, Shift up, the key up.
    ASSERT_TRUE(observer.wait_for_keys(4)) << test::describe(observer.events());
    const auto keys = observer.keys();
    ASSERT_EQ(keys.size(), 4u) << test::describe(keys);
    EXPECT_EQ(keys[3].kind, Kind::KeyUp);
    EXPECT_EQ(keys[3].keycode, keys[1].keycode) << test::describe(keys);
  }
  auto dpy = test::open_display();
  ASSERT_NE(dpy, nullptr);
  char held[32];
  XQueryKeymap(dpy.get(), held);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(held[i], 0) << "a key is held in byte " << i;
  // The spares go back after a second without typing.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(keyboard_mapping(), before);
}

TEST_F(SynthesisTest, UnknownKeysAreRefused) {
  EXPECT_THROW(keyboard->press(Key::named("hyper")), InputError);
  EXPECT_THROW(keyboard->press(Key{}), InputError);
}

}  // namespace
}  // namespace corvalt
