// The Wayland input service against a real headless sway, checked by what a
// native client of that compositor (the probe) receives.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <xkbcommon/xkbcommon.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "engine/auto_action.h"
#include "input/wayland/typing_keymap.h"
#include "input/wayland/wayland_input_service.h"
#include "support/corvalt_child.h"
#include "support/sway_server.h"
#include "support/temp_home.h"
#include "wayland_peers.h"

namespace corvalt {
namespace {

using test::count_prefix;
using test::ProbeClient;
using test::UserKeyboard;
using test::words;
using Lines = std::vector<std::string>;

test::SwayServer* sway = nullptr;

class WaylandInput : public test::ProbedInput {
 protected:
  std::shared_ptr<InputService> open_service() override {
    std::string error;
    auto input = open_wayland_input_service(nullptr, &error);
    EXPECT_TRUE(input) << error;
    return input;
  }
};

TEST_F(WaylandInput, ClickRunsClickTheirCountWithTheirButton) {
  check_click_runs();
}

// The run button's own clicks: what the virtual pointer sent is kept from
// the program's window, anybody else's press reaches it. A window of an
// offscreen application stands in for Corvalt's; the events it is handed
// are the ones Qt would make of the compositor's.
TEST_F(WaylandInput, OwnClicksAreKeptFromTheWindowOthersReachIt) {
  int argc = 1;
  char name[] = "corvalt-test";
  char* argv[] = {name, nullptr};
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  qputenv("QT_QPA_PLATFORM", platform);

  struct Window : QWindow {
    std::vector<std::pair<QEvent::Type, Qt::MouseButton>> seen;
    bool event(QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)
        seen.emplace_back(e->type(), static_cast<QMouseEvent*>(e)->button());
      return QWindow::event(e);
    }
  } window;
  auto deliver = [&](QEvent::Type type, Qt::MouseButton button) {
    QMouseEvent e(type, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), button,
                  type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &e);
  };

  bool running = true;
  auto filter = input_->filter_own_input([&] { return running; });
  ASSERT_NE(filter, nullptr);
  settle_at(640, 400);
  mouse_->click(MouseButton::Left);  // the run's own click
  deliver(QEvent::MouseButtonPress, Qt::LeftButton);
  deliver(QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_TRUE(window.seen.empty());
  EXPECT_EQ(filter->dropped_presses(), 1);

  // The user's click, and another button than the run's, are not its own.
  mouse_->click(MouseButton::Left);
  deliver(QEvent::MouseButtonPress, Qt::RightButton);
  deliver(QEvent::MouseButtonPress, Qt::LeftButton);  // the run's
  deliver(QEvent::MouseButtonPress, Qt::LeftButton);  // the user's
  EXPECT_EQ(window.seen.size(), 2u);
  deliver(QEvent::MouseButtonRelease, Qt::LeftButton);
  deliver(QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_EQ(window.seen.size(), 3u);
  EXPECT_EQ(input_->own_input()->size(), 0u);
}

TEST_F(WaylandInput, KeyCombinationPressesInOrderAndReleasesInReverse) {
  check_key_combination();
}

TEST_F(WaylandInput, WiggleFollowsItsPathAndEndsWhereItStarted) {
  check_wiggle();
}

// At the output's edges a relative move stops short; the wiggle finds the
// pointer first, so it still ends where it started.
TEST_F(WaylandInput, WiggleAtAnEdgeEndsWhereItStarted) {
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1279, 400}, std::pair{640, 799}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    settle_at(x, y);
    probe->clear();
    run_to_end([&](AutoAction& a, auto done) {
      a.start(RunRequest{.action = ActionKind::Wiggle,
                         .interval_ms = 1,
                         .count = 1,
                         .wiggle_shape = WiggleShape::Circle},
              done);
    });
    const std::string start = "move " + std::to_string(x) + " " + std::to_string(y);
    EXPECT_TRUE(probe->wait_for([&](const Lines& l) {
      return count_prefix(l, "move") > 10 && l.back() == start;
    })) << ::testing::PrintToString(probe->lines());
  }
}

TEST_F(WaylandInput, MacroPlaysBackExactAndFast) {
  check_macro_playback();
}

TEST_F(WaylandInput, StoppingReleasesWhatThePlaybackHolds) {
  check_stop_leaves_nothing_held();
}

TEST_F(WaylandInput, ReleasesAKeyPressedUnderAnotherLevel) {
  check_release_by_another_level();
}

// `swaymsg reload` gives every keyboard the configured keymap again, the
// virtual one too: characters on spare keys must still arrive afterwards.
TEST_F(WaylandInput, CharactersOutsideTheLayoutSurviveAReload) {
  auto typed = [&] {
    keyboard_->press(Key::named("f12"));
    keyboard_->release(Key::named("f12"));
    EXPECT_TRUE(probe->wait_for_line("key_release 100003b -"))
        << ::testing::PrintToString(probe->lines());
    std::string text;
    for (const auto& l : probe->lines()) {
      const auto w = words(l);
      if (w[0] == "key_press" && w[2] != "-") text += w[2];
    }
    probe->clear();
    return text;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    probe->clear();
    for (char32_t ch : std::u32string(U"é☃a")) {
      keyboard_->press(Key::chr(ch));
      keyboard_->release(Key::chr(ch));
    }
    EXPECT_EQ(typed(), "é☃a");
    {
      UserKeyboard user("de");
      user.tap(KEY_LEFTSHIFT);
      sway->query("command reload");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      user.tap(KEY_LEFTSHIFT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

// The real window killed (SIGKILL) while a Hold click run holds the left
// button: sway keeps a seat's button down when the device that pressed it
// goes, so the user's moves would arrive as drags; the window's guard lets
// it go.
TEST_F(WaylandInput, KilledWindowLeavesNoButtonHeld) {
  test::ChildHome home(R"({"action_type": "click", "interval_ms": 1, "interval_ms_click": 1,
                          "hold_ms": 200, "repeat_mode": "infinite"})");
  test::Corvalt app("", home, {.env = {{"WAYLAND_DISPLAY", sway->socket()}}});
  std::string tree;
  for (int i = 0; i < 200 && tree.find("\"app_id\": \"corvalt\"") == std::string::npos; ++i) {
    ASSERT_TRUE(app.running()) << app.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tree = sway->query("get_tree");
  }
  // Over the probe, which is full screen.
  settle_at(200, 200);
  probe->clear();
  // The instance of this display.
  test::Corvalt start(
      "", home,
      {.args = {"--start"}, .env = {{"WAYLAND_DISPLAY", sway->socket()}}, .name = "start"});
  ASSERT_EQ(start.wait_exit(std::chrono::seconds(10)), 0) << start.err();
  auto held = [](const Lines& l) {
    return count_prefix(l, "press left") > count_prefix(l, "release left");
  };
  ASSERT_TRUE(probe->wait_for(held)) << ::testing::PrintToString(probe->lines());
  app.send(SIGKILL);
  ASSERT_TRUE(app.wait_exit().has_value());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(held(probe->lines())) << ::testing::PrintToString(probe->lines());
}

// The characters typed on each layout, then the key at the place of Y on a
// US keyboard typed by the user: the user's own layout applies to it again.
TEST_F(WaylandInput, TypesCharactersOnTheUsersLayoutAndHandsItBack) {
  struct Case {
    const char* layout;
    const char* user_key_text;
  };
  for (const Case c : {Case{"us", "y"}, Case{"de", "z"}}) {
    SCOPED_TRACE(c.layout);
    UserKeyboard user(c.layout);
    user.tap(KEY_LEFTSHIFT);  // the seat's keyboard is now the user's
    // A service opened now takes the user's layout as its base.
    std::string error;
    auto input = open_wayland_input_service(nullptr, &error);
    ASSERT_TRUE(input) << error;
    auto keyboard = input->create_keyboard();
    probe->clear();
    const std::u32string text = U"é€ßä";
    for (char32_t ch : text) {
      keyboard->press(Key::chr(ch));
      keyboard->release(Key::chr(ch));
    }
    // F12 last: once it is back, everything typed before it has arrived.
    keyboard->press(Key::named("f12"));
    keyboard->release(Key::named("f12"));
    ASSERT_TRUE(probe->wait_for_line("key_release 100003b -"));
    std::string typed;
    for (const auto& l : probe->lines()) {
      const auto w = words(l);
      if (w[0] == "key_press" && w[2] != "-") typed += w[2];
    }
    EXPECT_EQ(typed, "é€ßä");

    probe->clear();
    user.tap(KEY_Y);
    ASSERT_TRUE(probe->wait_for([](const Lines& l) { return count_prefix(l, "key_press") >= 1; }));
    EXPECT_EQ(words(probe->lines()[0])[2], c.user_key_text);
  }
}

// Which key and level the keymap picks, on the user's layout alone.
TEST(TypingKeymap, UsesTheLayoutsLevelsAndSparesForTheRest) {
  auto keymap_of = [](const char* layout) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string out = text;
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return out;
  };
  struct Case {
    const char* layout;
    char32_t character;
    bool found, shift = false, level3 = false;
  };
  const Case cases[] = {
      {"de", U'ä', true, false, false},
      {"de", U'Ä', true, true, false},
      {"de", U'€', true, false, true},
      {"de", U'ß', true, false, false},
      {"de", U'é', false},
      {"us", U'a', true, false, false},
      {"us", U'A', true, true, false},
      {"us", U'€', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + utf8_encode(c.character));
    wl::TypingKeymap keymap(keymap_of(c.layout));
    const std::uint32_t keysym = xkb_utf32_to_keysym(c.character);
    auto stroke = keymap.stroke_for(keysym, c.character);
    ASSERT_EQ(stroke.has_value(), c.found);
    if (stroke) {
      EXPECT_EQ(stroke->shift, c.shift);
      EXPECT_EQ(stroke->level3, c.level3);
      continue;
    }
    // A missing character goes on a spare key, which the uploaded keymap
    // then carries; the base layout stays as it was.
    const std::uint32_t spare = keymap.add_spare(keysym, {});
    stroke = keymap.stroke_for(keysym, c.character);
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->keycode, spare);
    EXPECT_FALSE(stroke->shift || stroke->level3);
    EXPECT_LE(spare, 255u);
    EXPECT_EQ(keymap.base_text(), keymap_of(c.layout));
  }
}

// Spares are reused least recently used first, never one that is held.
TEST(TypingKeymap, ReusesSparesButNeverAHeldOne) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  xkb_keymap* base = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  char* text = xkb_keymap_get_as_string(base, XKB_KEYMAP_FORMAT_TEXT_V1);
  wl::TypingKeymap keymap(text);
  std::free(text);
  xkb_keymap_unref(base);
  xkb_context_unref(context);

  const std::size_t n = keymap.spare_count();
  ASSERT_GE(n, 2u);
  std::vector<std::uint32_t> codes;
  for (std::size_t i = 0; i < n; ++i) codes.push_back(keymap.add_spare(0x1000400 + i, {}));
  EXPECT_EQ(std::set<std::uint32_t>(codes.begin(), codes.end()).size(), n);
  // The first is the oldest; held, the next one is taken instead.
  EXPECT_EQ(keymap.add_spare(0x1000500, {codes[0]}), codes[1]);
  EXPECT_THROW(keymap.add_spare(0x1000501, codes), InputError);
}

TEST(WaylandService, SaysWhyItCannotStartAndThatItCannotListen) {
  std::string error;
  EXPECT_FALSE(open_wayland_input_service("corvalt-no-such-display", &error));
  EXPECT_NE(error.find("cannot connect to the Wayland display"), std::string::npos) << error;

  auto input = open_wayland_input_service(nullptr, &error);
  ASSERT_TRUE(input) << error;
  EXPECT_THROW(input->listen_keyboard({}), InputError);
  EXPECT_THROW(input->listen_mouse({}), InputError);
  // So the safety stop is offered disabled there.
  EXPECT_FALSE(input->can_tell_own_pointer_moves());
}

// The real binary: a native Wayland window with Wayland input where the
// compositor offers it and no X display is set; a clear reason when Wayland
// input is forced and cannot start, or the choice is not one it knows. A
// session that names GNOME but runs on a wlroots compositor goes on to the
// compositor's devices when GNOME input cannot open, without words about X11.
TEST(WaylandProgram, ChoosesWaylandInputAndANativeWindow) {
  test::ChildHome home;
  struct Session {
    std::string desktop;
    std::string err_starts;  // what standard error starts with
  };
  for (const Session& session :
       {Session{"", ""}, Session{"GNOME", "Corvalt: cannot use GNOME input: "}}) {
    SCOPED_TRACE(session.desktop);
    test::Corvalt app(
        "", home,
        {.env = {{"WAYLAND_DISPLAY", sway->socket()},
                 {"XDG_CURRENT_DESKTOP", session.desktop},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.dir / "no-bus").string()}}});
    std::string tree;
    for (int i = 0; i < 200 && tree.find("\"app_id\": \"corvalt\"") == std::string::npos; ++i) {
      ASSERT_TRUE(app.running()) << app.err();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      tree = sway->query("get_tree");
    }
    EXPECT_NE(tree.find("\"shell\": \"xdg_shell\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"name\": \"Corvalt\""), std::string::npos) << tree;
    // No note that clicks reach only XWayland applications.
    EXPECT_EQ(app.err().find("XWayland"), std::string::npos) << app.err();
    EXPECT_EQ(app.err().find("X11"), std::string::npos) << app.err();
    EXPECT_EQ(app.err().rfind(session.err_starts, 0), 0u) << app.err();
    app.send(SIGTERM);
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 0) << app.err();
  }
  struct Case {
    std::vector<std::string> args;
    std::string wayland_display;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"--input", "wayland"},
       "corvalt-no-such-display",
       1,
       "Corvalt: cannot use Wayland input: cannot connect to the Wayland display"},
      {{"--input=mir"}, "", 2, "corvalt: unknown input 'mir' (use x11, wayland, gnome or kde)"},
      {{"--input"}, "", 2, "corvalt: option '--input' needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    test::ChildOptions options{.args = c.args};
    if (!c.wayland_display.empty()) options.env = {{"WAYLAND_DISPLAY", c.wayland_display}};
    test::Corvalt app("", home, options);
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), c.status);
    EXPECT_NE(app.err().find(c.says), std::string::npos) << app.err();
  }
}

}  // namespace
}  // namespace corvalt

int main(int argc, char** argv) {
  return corvalt::test::compositor_test_main(
      argc, argv, "sway",
      "sway is not installed; the Wayland input tests need it (scripts/install-deps --test "
      "installs it).",
      [](std::string* error) -> std::shared_ptr<void> {
        // The user's keyboard and mouse, there before the probe's window
        // opens, as on a desktop: a seat without a keyboard gives no window
        // focus.
        struct Desktop {
          corvalt::test::SwayServer sway;
          std::optional<corvalt::test::UserKeyboard> user_keyboard;
          std::optional<corvalt::test::UserPointer> user_pointer;
        };
        auto desktop = std::make_shared<Desktop>();
        if (!desktop->sway.start("", error)) return nullptr;
        desktop->user_keyboard.emplace("us");
        desktop->user_pointer.emplace();
        corvalt::sway = &desktop->sway;
        return desktop;
      });
}
