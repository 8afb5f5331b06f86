#include "input/hotkey_listener.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/hotkey_cases.h"
#include "support/fake_input.h"
#include "support/scripted_input.h"

namespace corvalt {
namespace {

using test::ScriptedInput;
using Names = std::vector<std::string>;

TEST(FormatHotkey, DisplayTextsAndUnicodeUpperCase) {
  struct Case {
    KeyCombo keys;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"ctrl", "shift", "f6"}, "Ctrl  +  Shift  +  F6"},
      {{"escape"}, "Esc"},
      {{"f6"}, "F6"},
      {{"shift_l"}, "SHIFT_L"},
      {{}, ""},
      {{"ß"}, "SS"},
      {{"a"}, "A"},
      {{"backspace", "delete", "space"}, "Bksp  +  Del  +  Space"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_hotkey(c.keys), c.text) << c.text;
}

TEST(KeyCombo, SideSpecificModifiersMatchAsTheModifierAndKeepTheirNames) {
  for (const char* side : {"shift_l", "shift_r"}) EXPECT_EQ(norm(side), "shift");
  for (const char* side : {"ctrl_l", "ctrl_r"}) EXPECT_EQ(norm(side), "ctrl");
  for (const char* side : {"alt_l", "alt_r", "alt_gr"}) EXPECT_EQ(norm(side), "alt");
  for (const char* side : {"cmd_l", "cmd_r"}) EXPECT_EQ(norm(side), "cmd");
  EXPECT_EQ(norm("shift"), "shift");
  EXPECT_EQ(norm("f6"), "f6");
  EXPECT_EQ(norm(""), "");
  EXPECT_EQ(key_name(Key::named("ctrl_l")), "ctrl_l");
  EXPECT_EQ(key_name(Key::chr(U'é')), "é");
  EXPECT_EQ(key_name(Key{}), "");

  // The names stay as given (the settings file and the keys pressed); the
  // match takes either side.
  const KeyCombo combo{"ctrl_r", "f6"};
  EXPECT_EQ(combo.names(), (Names{"ctrl_r", "f6"}));
  EXPECT_TRUE(combo.held_by({"ctrl", "f6", "a"}));
  EXPECT_FALSE(combo.held_by({"f6"}));
  EXPECT_TRUE(combo.involves("ctrl"));
  EXPECT_FALSE(combo.involves("ctrl_r"));
}

// A listener on a scripted service, with record hooks that log names.
struct Rig {
  ScriptedInput input;
  HotkeyListener listener{input};
  int fires = 0;
  Names pressed_log, released_log;

  Rig() {
    listener.set_record_hooks([this](const Key& k) { pressed_log.push_back(k.name()); },
                              [this](const Key& k) { released_log.push_back(k.name()); });
  }
  void run(const std::string& script) {
    for (const auto& step : test::parse_script(script)) {
      Key key = step.name.empty() ? Key{} : ScriptedInput::name_to_key(step.name);
      step.press ? input.press(key) : input.release(key);
    }
  }
};

TEST(HotkeyListener, HotkeyTable) {
  for (const auto& c : test::hotkey_cases()) {
    Rig rig;
    rig.listener.set_hotkey(c.hotkey, [&] { ++rig.fires; });
    rig.run(c.script);
    EXPECT_EQ(rig.fires, c.fires) << c.what;
  }
}

TEST(HotkeyListener, CaptureTable) {
  for (const auto& c : test::capture_cases()) {
    Rig rig;
    rig.listener.set_hotkey({"f6"}, [&] { ++rig.fires; });
    int deliveries = 0;
    std::optional<KeyCombo> result;
    rig.listener.start_capture(
        [&](const KeyCombo& r) {
          ++deliveries;
          result = r;
        },
        c.multi);
    rig.run(c.script);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(rig.fires, 0) << c.what;
    EXPECT_TRUE(rig.pressed_log.empty()) << c.what;
    EXPECT_TRUE(rig.released_log.empty()) << c.what;
    EXPECT_EQ(deliveries, c.result ? 1 : 0) << c.what;
    if (c.result) {
      // One result at most, and the listener is back to normal afterwards.
      rig.run("+f9 -f9");
      EXPECT_EQ(deliveries, 1) << c.what;
      EXPECT_EQ(rig.pressed_log, Names{"f9"}) << c.what;
    } else {
      rig.run("+f12");
      EXPECT_EQ(result, c.then_f12) << c.what;
    }
  }
}

// Escape alone backs out of a capture; with a modifier held it is a key like
// any other.
TEST(HotkeyListener, EscapeAloneCancelsCapture) {
  struct Case {
    const char* script;
    std::optional<KeyCombo> result;  // nothing: cancelled
  };
  const std::vector<Case> cases = {
      {"+escape", std::nullopt},
      {"+ctrl_l -ctrl_l +escape", std::nullopt},
      {"+ctrl_l +escape", KeyCombo{"ctrl", "escape"}},
      {"+shift_r +alt_l +escape", KeyCombo{"shift", "alt", "escape"}},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.listener.set_hotkey({"escape"}, [&] { ++rig.fires; });
    std::optional<KeyCombo> result;
    int cancels = 0;
    rig.listener.start_capture([&](const KeyCombo& r) { result = r; }, true, [&] { ++cancels; });
    rig.run(c.script);
    EXPECT_EQ(result, c.result) << c.script;
    EXPECT_EQ(cancels, c.result ? 0 : 1) << c.script;
    EXPECT_EQ(rig.fires, 0) << c.script;  // the press belonged to the capture
    // The capture is over either way: the next key is nobody's capture.
    rig.run("-escape +f12");
    EXPECT_EQ(result, c.result) << c.script;
    EXPECT_EQ(cancels, c.result ? 0 : 1) << c.script;
  }
}

TEST(HotkeyListener, ReceiverInstallsHotkeyOnListenerThread) {
  Rig rig;
  rig.listener.set_hotkey({"f6"}, [&] { ++rig.fires; });
  KeyCombo captured;
  rig.listener.start_capture(
      [&](const KeyCombo& keys) {
        captured = keys;
        rig.listener.set_hotkey(keys, [&] { ++rig.fires; });
      },
      true);
  rig.run("+ctrl_l +f7");
  EXPECT_EQ(captured, (KeyCombo{"ctrl", "f7"}));
  // Still held: the new hotkey fires at the next press of its trigger, not at once.
  EXPECT_EQ(rig.fires, 0);
  rig.run("-f7 +f7");
  EXPECT_EQ(rig.fires, 1);
}

TEST(HotkeyListener, ReplacedAndCancelledCapturesNeverDeliver) {
  Rig rig;
  int first = 0, second = 0;
  rig.listener.start_capture([&](const KeyCombo&) { ++first; }, true);
  rig.listener.start_capture([&](const KeyCombo&) { ++second; }, true);
  rig.run("+f7 -f7");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  rig.listener.start_capture([&](const KeyCombo&) { ++first; }, true);
  rig.listener.cancel_capture();
  rig.run("+f8 -f8");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(rig.pressed_log, Names{"f8"});
}

TEST(HotkeyListener, RecordHooksGetKeysAsReported) {
  Rig rig;
  rig.run("+shift_l +~ +a -a -~ -shift_l");
  // Unnamed presses reach nothing; unnamed releases still reach the hook.
  EXPECT_EQ(rig.pressed_log, (Names{"shift_l", "a"}));
  EXPECT_EQ(rig.released_log, (Names{"a", "", "shift_l"}));

  rig.listener.set_record_hooks();
  rig.run("+b -b");
  EXPECT_EQ(rig.pressed_log.size(), 2u);
  EXPECT_EQ(rig.released_log.size(), 3u);
}

TEST(HotkeyListener, HotkeyWithoutCallbackNeverFires) {
  Rig rig;
  rig.listener.set_hotkey({"f6"}, nullptr);
  rig.run("+f6");
  // Installing a callback later re-arms; the held F6 fires at its next press.
  rig.listener.set_hotkey({"f6"}, [&] { ++rig.fires; });
  rig.run("+f6");
  EXPECT_EQ(rig.fires, 1);
}

TEST(HotkeyListener, StopEndsListeningAndListenFailureIsKept) {
  {
    ScriptedInput input;
    HotkeyListener listener(input);
    EXPECT_FALSE(listener.listening_error());
    EXPECT_TRUE(input.keyboard_listening());
    listener.stop();
    listener.stop();
    EXPECT_FALSE(input.keyboard_listening());
  }
  ScriptedInput input;
  input.keyboard_error = "no RECORD extension";
  HotkeyListener listener(input);
  ASSERT_TRUE(listener.listening_error());
  EXPECT_EQ(*listener.listening_error(), "no RECORD extension");
  int fires = 0;
  listener.set_hotkey({"f6"}, [&] { ++fires; });
  listener.stop();
  EXPECT_EQ(fires, 0);
}

// Hold to run needs the hotkey's release as well as its press: one release
// for each press that fired, when the first of its keys comes up.
TEST(HotkeyListener, ReleaseFollowsEachPressThatFired) {
  struct Case {
    const char* what;
    KeyCombo hotkey;
    const char* script;
    const char* events;  // "v" a press that fired, "^" its release
  } cases[] = {
      {"one key", {"f6"}, "+f6 -f6 +f6 -f6", "v^v^"},
      {"auto-repeat", {"f6"}, "+f6 +f6 +f6 -f6", "v^"},
      {"release without a press", {"f6"}, "-f6 +a -a", ""},
      {"combination: the first key up", {"ctrl", "f6"}, "+ctrl +f6 -ctrl -f6", "v^"},
      {"other keys", {"f6"}, "+f6 +a -a -f6", "v^"},
  };
  for (const auto& c : cases) {
    Rig rig;
    std::string events;
    rig.listener.set_hotkey(c.hotkey, [&] { events += "v"; });
    rig.listener.set_release_callback([&] { events += "^"; });
    rig.run(c.script);
    EXPECT_EQ(events, c.events) << c.what;
  }
}

// A mouse button as the hotkey fires on the user's press and release of that
// button alone; the program's own clicks of it, other buttons and the keys
// never do. The button listener runs only while it is needed.
TEST(HotkeyListener, MouseButtonHotkeyAndItsListener) {
  test::FakeInput input;
  HotkeyListener listener(input);
  std::string events;
  listener.set_hotkey({"f6"}, [&] { events += "v"; });
  listener.set_release_callback([&] { events += "^"; });
  EXPECT_FALSE(input.mouse_listening());

  const MouseButton back{8};
  ASSERT_TRUE(listener.set_hotkey_button(back));
  EXPECT_TRUE(input.mouse_listening());
  input.push_key_press(Key::named("f6"));
  input.push_key_release(Key::named("f6"));
  for (MouseButton other :
       {MouseButton::Left, MouseButton::Right, MouseButton::Middle, MouseButton{9}}) {
    input.push_click(10, 10, other, true);
    input.push_click(10, 10, other, false);
  }
  EXPECT_EQ(events, "");
  input.push_click(10, 10, back, true);
  input.push_click(10, 10, back, true);  // no second press while it is down
  input.push_click(10, 10, back, false);
  EXPECT_EQ(events, "v^");

  // What a run of this program clicks is its own, heard once each.
  input.set_pointer({30, 40});
  auto mouse = input.create_mouse();
  mouse->press(back);
  mouse->release(back);
  input.push_click(30, 40, back, true);
  input.push_click(30, 40, back, false);
  EXPECT_EQ(events, "v^");
  input.push_click(30, 40, back, true);
  input.push_click(30, 40, back, false);
  EXPECT_EQ(events, "v^v^");

  // The keys again: the button listener goes once nothing needs it.
  listener.set_hotkey_button(std::nullopt);
  EXPECT_TRUE(input.mouse_listening());
  listener.drop_idle_button_listener();
  EXPECT_FALSE(input.mouse_listening());
  input.push_key_press(Key::named("f6"));
  input.push_key_release(Key::named("f6"));
  EXPECT_EQ(events, "v^v^v^");

  // Where the mouse cannot be heard, the button is refused with the reason.
  input.fail_listening(true);
  EXPECT_FALSE(listener.set_hotkey_button(back));
  EXPECT_TRUE(listener.buttons_error());
  listener.stop();
}

// During the hotkey's capture the middle button and the extra buttons are
// taken; the left and right buttons and the wheel are not.
TEST(HotkeyListener, CaptureTakesTheMiddleAndExtraButtons) {
  struct Case {
    const char* what;
    std::function<void(test::FakeInput&)> act;
    std::optional<MouseButton> button;
  } cases[] = {
      {"middle", [](test::FakeInput& in) { in.push_click(1, 1, MouseButton::Middle, true); },
       MouseButton::Middle},
      {"forward", [](test::FakeInput& in) { in.push_click(1, 1, MouseButton{9}, true); },
       MouseButton{9}},
      {"button 12", [](test::FakeInput& in) { in.push_click(1, 1, MouseButton{12}, true); },
       MouseButton{12}},
      {"left, right, wheel, a release",
       [](test::FakeInput& in) {
         in.push_click(1, 1, MouseButton::Left, true);
         in.push_click(1, 1, MouseButton::Right, true);
         in.push_scroll(1, 1, 0, 1);
         in.push_click(1, 1, MouseButton{8}, false);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeInput input;
    HotkeyListener listener(input);
    std::optional<MouseButton> got;
    int keys = 0;
    listener.start_capture([&](const KeyCombo&) { ++keys; }, true, {},
                           [&](MouseButton b) { got = b; });
    EXPECT_TRUE(input.mouse_listening());
    c.act(input);
    EXPECT_EQ(got, c.button);
    // A captured button ends the capture: a key afterwards is not captured.
    input.push_key_press(Key::named("f7"));
    EXPECT_EQ(keys, c.button ? 0 : 1);
    listener.drop_idle_button_listener();
    EXPECT_FALSE(input.mouse_listening());
  }
}

}  // namespace
}  // namespace corvalt
