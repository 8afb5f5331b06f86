// The Wayland input service against a real headless sway, checked by what a
// native client of that compositor (the probe) receives.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iostream>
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

using test::ProbeClient;
using test::UserKeyboard;
using Lines = std::vector<std::string>;

ProbeClient* probe = nullptr;
test::SwayServer* sway = nullptr;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::size_t count_prefix(const Lines& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The key lines without their text: "key_press 41" and so on.
Lines key_events(const Lines& lines) {
  Lines out;
  for (const auto& l : lines)
    if (l.rfind("key_", 0) == 0) {
      const auto w = words(l);
      out.push_back(w[0] + " " + w[1]);
    }
  return out;
}

class WaylandInput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    input_ = open_wayland_input_service(nullptr, &error);
    ASSERT_TRUE(input_) << error;
    mouse_ = input_->create_mouse();
    keyboard_ = input_->create_keyboard();
    probe->clear();
  }

  // Moves the pointer there and waits until the probe has seen it: every
  // event sent before it has then arrived too.
  void settle_at(int x, int y) {
    mouse_->set_position(x, y);
    ASSERT_TRUE(probe->wait_for_line("move " + std::to_string(x) + " " + std::to_string(y)))
        << ::testing::PrintToString(probe->lines());
  }

  // Runs `start` on a runner and waits for its completion callback.
  void run_to_end(const std::function<void(AutoAction&, std::function<void()>)>& start) {
    AutoAction action(*input_);
    std::atomic<bool> done{false};
    start(action, [&] {
      done = true;
      done.notify_all();
    });
    done.wait(false);
  }

  std::shared_ptr<InputService> input_;
  std::unique_ptr<SyntheticMouse> mouse_;
  std::unique_ptr<SyntheticKeyboard> keyboard_;
};

TEST_F(WaylandInput, ClickRunsClickTheirCountWithTheirButton) {
  struct Case {
    MouseButton button;
    const char* word;
    int count;
  };
  for (const Case c : {Case{MouseButton::Left, "left", 3}, Case{MouseButton::Right, "right", 2},
                       Case{MouseButton::Middle, "middle", 1}}) {
    SCOPED_TRACE(c.word);
    settle_at(640, 400);
    probe->clear();
    run_to_end([&](AutoAction& a, auto done) {
      RunRequest r;
      r.action = ActionKind::Click;
      r.mouse_button = c.button;
      r.interval_ms = 1;
      r.count = c.count;
      a.start(r, done);
    });
    settle_at(641, 401);
    const Lines lines = probe->lines();
    EXPECT_EQ(count_prefix(lines, std::string("press ") + c.word + " 640 400"), c.count);
    EXPECT_EQ(count_prefix(lines, std::string("release ") + c.word + " 640 400"), c.count);
    EXPECT_EQ(count_prefix(lines, "press "), c.count);
  }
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
  run_to_end([&](AutoAction& a, auto done) {
    RunRequest r;
    r.action = ActionKind::Key;
    r.key_combo = {"ctrl", "shift", "a"};
    r.count = 1;
    a.start(r, done);
  });
  ASSERT_TRUE(probe->wait_for([](const Lines& l) { return key_events(l).size() >= 6; }));
  EXPECT_EQ(key_events(probe->lines()),
            (Lines{"key_press 1000021", "key_press 1000020", "key_press 41", "key_release 41",
                   "key_release 1000020", "key_release 1000021"}));
}

TEST_F(WaylandInput, WiggleFollowsItsPathAndEndsWhereItStarted) {
  EXPECT_FALSE(mouse_->reads_position());
  settle_at(400, 300);
  probe->clear();
  run_to_end([&](AutoAction& a, auto done) {
    RunRequest r;
    r.action = ActionKind::Wiggle;
    r.wiggle_shape = WiggleShape::Circle;
    r.interval_ms = 2;
    r.count = 1;
    a.start(r, done);
  });
  ASSERT_TRUE(
      probe->wait_for([](const Lines& l) { return !l.empty() && l.back() == "move 400 300"; }));
  std::set<std::pair<int, int>> on_path;
  for (const Point& p : wiggle_path(WiggleShape::Circle)) on_path.insert({400 + p.x, 300 + p.y});
  std::set<std::pair<int, int>> seen;
  for (const auto& l : probe->lines()) {
    const auto w = words(l);
    if (w[0] != "move") continue;
    const std::pair<int, int> at{std::stoi(w[1]), std::stoi(w[2])};
    if (at == std::pair{400, 300}) continue;
    EXPECT_TRUE(on_path.contains(at)) << l;
    seen.insert(at);
  }
  EXPECT_EQ(seen, on_path);

  // Stopped halfway along a path, it still undoes exactly its moves.
  settle_at(600, 350);
  probe->clear();
  {
    AutoAction action(*input_);
    action.start(RunRequest{
        .action = ActionKind::Wiggle, .interval_ms = 3, .wiggle_shape = WiggleShape::Heart});
    ASSERT_TRUE(probe->wait_for([](const Lines& l) { return count_prefix(l, "move") >= 15; }));
    action.stop();
  }
  EXPECT_TRUE(probe->wait_for([](const Lines& l) { return l.back() == "move 600 350"; }))
      << ::testing::PrintToString(probe->lines());
}

std::shared_ptr<EventRecord> ev(MacroEvent e) {
  return EventRecord::from_event(e);
}

std::shared_ptr<EventRecord> click(int x, int y, MouseButton button, bool pressed,
                                   std::int64_t delay_ms) {
  return ev({.kind = EventKind::Click,
             .delay_ms = delay_ms,
             .x = x,
             .y = y,
             .button = button,
             .pressed = pressed});
}

EventList sample_macro() {
  return {ev({.kind = EventKind::Move, .x = 300, .y = 200}),
          click(310, 210, MouseButton::Left, true, 5),
          click(310, 210, MouseButton::Left, false, 5),
          ev({.kind = EventKind::KeyPressed, .delay_ms = 5, .key = "x"}),
          ev({.kind = EventKind::KeyReleased, .delay_ms = 5, .key = "x"}),
          ev({.kind = EventKind::Scroll, .delay_ms = 5, .x = 320, .y = 220, .dy = -1}),
          click(330, 230, MouseButton::Right, true, 5),
          click(330, 230, MouseButton::Right, false, 5)};
}

TEST_F(WaylandInput, MacroPlaysBackExactAndFast) {
  for (bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact" : "fast");
    settle_at(10, 10);
    probe->clear();
    run_to_end([&](AutoAction& a, auto done) {
      PlayRequest r;
      r.count = 1;
      r.exact = exact;
      r.action_delay_ms = 5;
      a.play_macro(sample_macro(), r, done);
    });
    ASSERT_TRUE(probe->wait_for_line("release right 330 230"));
    Lines actions;
    for (const auto& l : probe->lines())
      if (l.rfind("move", 0) != 0 || l == "move 300 200") actions.push_back(l);
    Lines expected{"press left 310 210",   "release left 310 210", "key_press 58 x",
                   "key_release 58 x",     "wheel 0 -120",         "press right 330 230",
                   "release right 330 230"};
    // Fast playback drops the pointer's moves.
    if (exact) expected.insert(expected.begin(), "move 300 200");
    EXPECT_EQ(actions, expected);
  }
}

TEST_F(WaylandInput, StoppingReleasesWhatThePlaybackHolds) {
  const EventList held{click(500, 300, MouseButton::Left, true, 0),
                       ev({.kind = EventKind::KeyPressed, .key = "shift"}),
                       click(500, 300, MouseButton::Left, false, 600000)};
  settle_at(500, 300);
  probe->clear();
  AutoAction action(*input_);
  action.play_macro(held, PlayRequest{});
  ASSERT_TRUE(probe->wait_for([](const Lines& l) {
    return count_prefix(l, "press left") == 1 && count_prefix(l, "key_press 1000020") == 1;
  })) << ::testing::PrintToString(probe->lines());
  action.stop();
  EXPECT_TRUE(probe->wait_for([](const Lines& l) {
    return count_prefix(l, "release left") == 1 && count_prefix(l, "key_release 1000020") == 1;
  }));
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
// input is forced and cannot start, or the choice is not one it knows.
TEST(WaylandProgram, ChoosesWaylandInputAndANativeWindow) {
  test::ChildHome home;
  {
    test::Corvalt app("", home, {.env = {{"WAYLAND_DISPLAY", sway->socket()}}});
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
      {{"--input=mir"}, "", 2, "corvalt: unknown input 'mir' (use x11 or wayland)"},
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
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  if (corvalt::test::SwayServer::find_sway().empty()) {
    std::cout << "SKIPPED: sway is not installed; the Wayland input tests need it "
                 "(scripts/install-deps --test installs it)."
              << std::endl;
    return 77;
  }
  corvalt::test::TempHome home;
  corvalt::test::SwayServer sway;
  std::string error;
  if (!sway.start("", &error)) {
    std::cerr << "cannot start sway: " << error << std::endl;
    return 1;
  }
  // The user's keyboard and mouse, there before the probe's window opens,
  // as on a desktop: a seat without a keyboard gives no window focus.
  corvalt::test::UserKeyboard user_keyboard("us");
  corvalt::test::UserPointer user_pointer;
  corvalt::test::ProbeClient client;
  if (!client.start(CORVALT_WAYLAND_PROBE, &error)) {
    std::cerr << error << std::endl;
    return 1;
  }
  corvalt::probe = &client;
  corvalt::sway = &sway;
  return RUN_ALL_TESTS();
}
