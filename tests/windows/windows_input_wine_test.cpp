// The Windows backend driving the engine, the hotkey listener and the
// recorder under Wine, against a plain Win32 window in a second Wine process
// that writes down what it receives (wine_receiver.cpp).
//
//   test_windows_wine.exe RECEIVER.exe [CHECK...]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/auto_action.h"
#include "input/backends.h"
#include "input/hotkey_listener.h"
#include "input/macro_recorder.h"
#include "wine_harness.h"

namespace corvalt::wine_test {
namespace {

// A run that ends by itself is over well within this.
constexpr int kRunMs = 10000;
// After the last expected event: time for an unexpected one to show up.
constexpr int kQuietMs = 250;

std::string at(int x, int y) {
  return " " + std::to_string(x) + " " + std::to_string(y);
}

std::string button_word(MouseButton b) {
  switch (static_cast<unsigned>(b)) {
    case 1:
      return "left";
    case 2:
      return "middle";
    case 3:
      return "right";
    case 8:
      return "x1";
    default:
      return "x2";
  }
}

std::string key_line(bool down, int vk, int scan, bool extended) {
  return std::string("key ") + (down ? "down " : "up ") + std::to_string(vk) + " " +
         std::to_string(scan) + " " + (extended ? "1" : "0");
}

// Runs a request to its end (count or time limit).
void run_to_end(Checks& checks, AutoAction& runner, RunRequest request) {
  runner.start(std::move(request));
  checks.expect(runner.wait_idle(kRunMs), "the run did not end by itself");
}

void play_to_end(Checks& checks, AutoAction& runner, const std::vector<MacroEvent>& events,
                 PlayRequest request) {
  EventList list;
  for (const auto& e : events) list.push_back(EventRecord::from_event(e));
  runner.play_macro(std::move(list), request);
  checks.expect(runner.wait_idle(kRunMs), "the playback did not end by itself");
}

MacroEvent move(int x, int y, std::int64_t delay = 0) {
  return {.kind = EventKind::Move, .delay_ms = delay, .x = x, .y = y};
}
MacroEvent click(MouseButton b, bool pressed, int x, int y, std::int64_t delay = 0) {
  return {
      .kind = EventKind::Click, .delay_ms = delay, .x = x, .y = y, .button = b, .pressed = pressed};
}
MacroEvent scroll(int x, int y, int dy, std::int64_t delay = 0) {
  return {.kind = EventKind::Scroll, .delay_ms = delay, .x = x, .y = y, .dy = dy};
}
MacroEvent key(const std::string& name, bool pressed, std::int64_t delay = 0) {
  return {.kind = pressed ? EventKind::KeyPressed : EventKind::KeyReleased,
          .delay_ms = delay,
          .key = name};
}

// Click runs: how many clicks, of which button, where: at a fixed point, or
// under the pointer where a move put it.
void check_clicks(Checks& checks, InputService& input, Receiver& rx) {
  struct Case {
    MouseButton button;
    int count;
    Point place;
    bool fixed;  // clicked as the run's fixed point, else where the pointer is
  };
  const Case cases[] = {
      {MouseButton::Left, 3, {200, 150}, true},   {MouseButton::Right, 2, {420, 310}, true},
      {MouseButton::Middle, 1, {90, 500}, false}, {MouseButton::Left, 2, {333, 222}, false},
      {MouseButton{8}, 1, {50, 60}, true},
  };
  AutoAction runner(input);
  auto mouse = input.create_mouse();
  for (const Case& c : cases) {
    const std::string what =
        button_word(c.button) + " x" + std::to_string(c.count) + at(c.place.x, c.place.y);
    if (!c.fixed) mouse->set_position(c.place.x, c.place.y);
    const auto m = rx.mark();
    run_to_end(checks, runner,
               {.action = ActionKind::Click,
                .mouse_button = c.button,
                .interval_ms = 20,
                .count = c.count,
                .fixed_point = c.fixed ? std::optional<Point>(c.place) : std::nullopt});
    const std::string down = "down " + button_word(c.button) + at(c.place.x, c.place.y);
    const std::string up = "up " + button_word(c.button) + at(c.place.x, c.place.y);
    rx.wait_line(m, up, c.count);
    sleep_ms(kQuietMs);
    std::vector<std::string> expected;
    for (int i = 0; i < c.count; ++i) expected.insert(expected.end(), {down, up});
    const auto got = only(rx.since(m), {"down", "up"});
    checks.expect(got == expected, what + ": got " + joined(got));
  }
}

// Key combinations: modifiers down in order, the trigger, then the releases
// in reverse, each with its virtual key, scan code and extended flag.
void check_key_combinations(Checks& checks, InputService& input, Receiver& rx) {
  struct Case {
    KeyCombo combo;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"ctrl", "shift", "a"},
       {key_line(true, VK_CONTROL, 0x1d, false), key_line(true, VK_SHIFT, 0x2a, false),
        key_line(true, 'A', 0x1e, false), key_line(false, 'A', 0x1e, false),
        key_line(false, VK_SHIFT, 0x2a, false), key_line(false, VK_CONTROL, 0x1d, false)}},
      {{"shift_r", "ctrl_r", "home"},
       {key_line(true, VK_SHIFT, 0x36, false), key_line(true, VK_CONTROL, 0x1d, true),
        key_line(true, VK_HOME, 0x47, true), key_line(false, VK_HOME, 0x47, true),
        key_line(false, VK_CONTROL, 0x1d, true), key_line(false, VK_SHIFT, 0x36, false)}},
      {{"f7"}, {key_line(true, VK_F7, 0x41, false), key_line(false, VK_F7, 0x41, false)}},
  };
  AutoAction runner(input);
  for (const Case& c : cases) {
    const auto m = rx.mark();
    run_to_end(checks, runner, {.action = ActionKind::Key, .key_combo = c.combo, .count = 1});
    rx.wait_line(m, c.lines.back());
    sleep_ms(kQuietMs);
    const auto got = only(rx.since(m), {"key"});
    checks.expect(got == c.lines, c.combo.names().back() + ": got " + joined(got));
  }
}

// Typing: characters of the layout through their keys (with Shift where the
// level needs it), the others as Unicode characters.
void check_typing(Checks& checks, InputService& input, Receiver& rx) {
  struct Case {
    std::string text;
    char32_t code;
    bool shifted;  // typed with Shift held
  };
  const Case cases[] = {
      {"a", U'a', false}, {"A", U'A', true},  {"é", U'é', false},
      {"€", U'€', false}, {"ß", U'ß', false}, {"😀", U'\U0001F600', false},
  };
  AutoAction runner(input);
  for (const Case& c : cases) {
    const auto m = rx.mark();
    run_to_end(checks, runner, {.action = ActionKind::Key, .key_combo = {c.text}, .count = 1});
    const std::string line = "char " + std::to_string(static_cast<unsigned long>(c.code));
    rx.wait_line(m, line);
    sleep_ms(kQuietMs);
    const auto got = rx.since(m);
    checks.expect(only(got, {"char"}) == std::vector<std::string>{line},
                  c.text + ": got " + joined(only(got, {"char"})));
    const bool shifted = count(got, key_line(true, VK_SHIFT, 0x2a, false)) == 1 &&
                         count(got, key_line(false, VK_SHIFT, 0x2a, false)) == 1;
    checks.expect(shifted == c.shifted, c.text + ": Shift " + joined(only(got, {"key"})));
  }
}

// A wiggle follows its path around where the pointer stood, as the mouse
// hook sees every move, and the window sees the pointer back at its start.
void check_wiggle(Checks& checks, InputService& input, Receiver& rx) {
  auto mouse = input.create_mouse();
  mouse->set_position(300, 300);
  rx.wait_line(0, "move" + at(300, 300));
  std::mutex mutex;
  std::vector<Point> seen;
  auto hook = input.listen_mouse({.on_move = [&](int x, int y) {
    std::lock_guard lk(mutex);
    seen.push_back({x, y});
  }});
  const auto m = rx.mark();
  AutoAction runner(input);
  // Paced so that Wine's echo of a point's warp (below) comes before the
  // next move, the way back included.
  run_to_end(checks, runner,
             {.action = ActionKind::Wiggle,
              .interval_ms = 40,
              .count = 1,
              .wiggle_shape = WiggleShape::Circle});
  rx.wait_line(m, "move" + at(300, 300));
  sleep_ms(kQuietMs);
  hook->stop();
  std::vector<Point> expected;
  for (Point p : wiggle_path(WiggleShape::Circle)) expected.push_back({300 + p.x, 300 + p.y});
  expected.push_back({300, 300});
  // In order; between them may come Wine's echoes: its X11 driver hears the
  // warps of earlier moves back as motion from the window below.
  bool in_order = true;
  auto next = seen.begin();
  for (Point p : expected) {
    next = std::find(next, seen.end(), p);
    if (next == seen.end()) {
      in_order = false;
      break;
    }
    ++next;
  }
  checks.expect(in_order,
                "the hook did not see the circle's 60 points and the way back in "
                "order; it saw " +
                    std::to_string(seen.size()) + " moves");
  // The window sees the circle and then the pointer back at the start. (Wine's
  // echo may move it again afterwards; Windows has no such echo.)
  const auto moves = only(rx.since(m), {"move"});
  const auto first = std::find(moves.begin(), moves.end(), "move" + at(325, 300));
  checks.expect(
      first != moves.end() && std::find(first, moves.end(), "move" + at(300, 300)) != moves.end(),
      "the window did not see the wiggle end where it began: " + joined(moves));
}

// Exact playback: every event, moves included, each at its place and after
// its delay. Fast playback: the same actions, no moves of their own.
void check_playback(Checks& checks, InputService& input, Receiver& rx) {
  const std::vector<MacroEvent> events = {
      move(100, 100),
      click(MouseButton::Left, true, 150, 120, 60),
      click(MouseButton::Left, false, 150, 120, 40),
      scroll(160, 130, -2, 30),
      key("x", true, 30),
      key("x", false, 20),
      move(400, 400, 40),
      click(MouseButton::Right, true, 410, 410, 30),
      click(MouseButton::Right, false, 410, 410, 20),
  };
  const std::vector<std::string> actions = {
      "down left" + at(150, 120),  "up left" + at(150, 120), "wheel -1", "wheel -1", "char 120",
      "down right" + at(410, 410), "up right" + at(410, 410)};
  AutoAction runner(input);
  for (bool exact : {true, false}) {
    const std::string what = exact ? "exact: " : "fast: ";
    // The pointer out of the way first, so that every move below is one.
    const auto before = rx.mark();
    input.create_mouse()->set_position(700, 50);
    rx.wait_line(before, "move" + at(700, 50));
    const auto m = rx.mark();
    const auto started = std::chrono::steady_clock::now();
    play_to_end(checks, runner, events, {.count = 1, .exact = exact, .action_delay_ms = 10});
    const auto took = std::chrono::steady_clock::now() - started;
    rx.wait_line(m, actions.back());
    sleep_ms(kQuietMs);
    const auto got = rx.since(m);
    checks.expect(only(got, {"down", "up", "wheel", "char"}) == actions,
                  what + "actions " + joined(only(got, {"down", "up", "wheel", "char"})));
    // Exact playback makes both moves (Wine's echo may repeat one); fast
    // playback neither.
    const int moves = count(got, "move" + at(100, 100)) + count(got, "move" + at(400, 400));
    checks.expect(
        exact ? count(got, "move" + at(100, 100)) >= 1 && count(got, "move" + at(400, 400)) >= 1
              : moves == 0,
        what + "moves " + joined(only(got, {"move"})));
    if (exact)
      checks.expect(took >= std::chrono::milliseconds(270), what + "played faster than recorded");
  }
}

// The hotkey, pressed by hand, starts a run and stops it; held down it fires
// once; the same key pressed by a run of the program fires nothing.
void check_hotkey(Checks& checks, InputService& input, Receiver& rx) {
  AutoAction runner(input);
  HotkeyListener hotkey(input);
  checks.expect(!hotkey.listening_error(), "the listener did not start");
  std::atomic<int> fired{0};
  hotkey.set_hotkey({"f6"}, [&] {
    ++fired;
    if (runner.running())
      runner.stop();
    else
      runner.start(
          {.action = ActionKind::Click, .interval_ms = 25, .fixed_point = Point{250, 250}});
  });
  const std::string down = "down left" + at(250, 250);
  auto m = rx.mark();
  user_key(VK_F6, true);
  user_key(VK_F6, true);  // the key repeating while held
  user_key(VK_F6, false);
  checks.expect(rx.wait_line(m, down, 3), "the hotkey did not start a run");
  checks.expect(fired == 1, "held once, the hotkey fired " + std::to_string(fired) + " times");
  user_key(VK_F6, true);
  user_key(VK_F6, false);
  for (int i = 0; i < 100 && runner.running(); ++i) sleep_ms(20);
  checks.expect(!runner.running(), "the hotkey did not stop the run");
  runner.wait_idle(kRunMs);
  sleep_ms(kQuietMs);
  m = rx.mark();
  sleep_ms(4 * kQuietMs);
  checks.expect(count(rx.since(m), down) == 0, "clicks went on after the stop");

  m = rx.mark();
  run_to_end(checks, runner, {.action = ActionKind::Key, .key_combo = {"f6"}, .count = 3});
  rx.wait_line(m, key_line(false, VK_F6, 0x40, false), 3);
  sleep_ms(kQuietMs);
  checks.expect(fired == 2, "the program's own F6 fired the hotkey");
  hotkey.stop();
}

// A recording made by hand (moves, clicks, a wheel step, keys with and
// without Shift, a character another program types as Unicode, the hotkey)
// comes out in order at its places without the hotkey, and plays back so.
void check_recording(Checks& checks, InputService& input, Receiver& rx) {
  HotkeyListener hotkey(input);
  MacroRecorder recorder(input);
  hotkey.set_hotkey({"f6"}, [] {});
  hotkey.set_record_hooks([&](const Key& k) { recorder.on_key_press(k); },
                          [&](const Key& k) { recorder.on_key_release(k); });
  recorder.start(std::vector<std::string>{"f6"}, 5.0);
  // Paced so that Wine's echo of a move (see check_wiggle) comes before the
  // next one and falls under the movement threshold.
  auto step = [](auto fn) {
    fn();
    sleep_ms(60);
  };
  step([] { user_move(130, 90); });
  step([] { user_button(1, true); });
  step([] { user_button(1, false); });
  step([] { user_move(140, 95); });
  step([] { user_wheel(1); });
  step([] { user_key('Q', true); });
  step([] { user_key('Q', false); });
  step([] { user_key(VK_LSHIFT, true); });
  step([] { user_key('Q', true); });
  step([] { user_key('Q', false); });
  step([] { user_key(VK_LSHIFT, false); });
  step([] { user_unicode(L'\u00e9', true); });
  step([] { user_unicode(L'\u00e9', false); });
  step([] { user_key(VK_F6, true); });
  step([] { user_key(VK_F6, false); });
  step([] { user_move(500, 400); });
  step([] { user_button(3, true); });
  step([] { user_button(3, false); });
  for (int i = 0; i < 100 && recorder.event_count() < 16; ++i) sleep_ms(20);
  sleep_ms(kQuietMs);
  EventList events = recorder.stop();
  hotkey.set_record_hooks();
  std::vector<std::string> got;
  for (const auto& r : events) {
    const EventFields& f = r->fields();
    std::string line(name(f.kind));
    if (f.kind == EventKind::Click) line += " " + name(*f.button) + (f.pressed ? " down" : " up");
    if (f.kind == EventKind::Scroll) line += " " + std::to_string(f.dy);
    if (f.kind == EventKind::KeyPressed || f.kind == EventKind::KeyReleased) line += " " + f.key;
    if (f.kind != EventKind::KeyPressed && f.kind != EventKind::KeyReleased && f.x && f.y)
      line += at(*f.x, *f.y);
    got.push_back(line);
  }
  const std::vector<std::string> expected = {"move" + at(130, 90),
                                             "click left down" + at(130, 90),
                                             "click left up" + at(130, 90),
                                             "move" + at(140, 95),
                                             "scroll 1" + at(140, 95),
                                             "key_press q",
                                             "key_release q",
                                             "key_press shift_l",
                                             "key_press Q",
                                             "key_release Q",
                                             "key_release shift_l",
                                             "key_press \u00e9",
                                             "key_release \u00e9",
                                             "move" + at(500, 400),
                                             "click right down" + at(500, 400),
                                             "click right up" + at(500, 400)};
  checks.expect(got == expected, "recorded " + joined(got));

  input.create_mouse()->set_position(700, 50);
  const auto m = rx.mark();
  AutoAction runner(input);
  runner.play_macro(events, {.count = 1, .exact = true});
  checks.expect(runner.wait_idle(kRunMs), "the replay did not end");
  const std::vector<std::string> replayed = {"down left" + at(130, 90),
                                             "up left" + at(130, 90),
                                             "wheel 1",
                                             "char 113",
                                             "char 81",
                                             "char 233",
                                             "down right" + at(500, 400),
                                             "up right" + at(500, 400)};
  rx.wait_line(m, replayed.back());
  sleep_ms(kQuietMs);
  const auto actions = only(rx.since(m), {"down", "up", "wheel", "char"});
  checks.expect(actions == replayed, "replayed " + joined(actions));
}

// A stop in the middle of a run lets go of every key and button it holds: a
// playback stopped between presses and releases, a click stopped in its hold.
void check_nothing_held(Checks& checks, InputService& input, Receiver& rx) {
  AutoAction runner(input);
  auto m = rx.mark();
  EventList list;
  for (const auto& e : {key("shift_l", true), key("ctrl_r", true),
                        click(MouseButton::Left, true, 220, 220), move(230, 230, 60000)})
    list.push_back(EventRecord::from_event(e));
  runner.play_macro(std::move(list), {.exact = true});
  checks.expect(rx.wait_line(m, "down left" + at(220, 220)), "the playback did not press");
  runner.stop();
  checks.expect(runner.wait_idle(kRunMs), "the playback did not stop");
  checks.expect(rx.wait_line(m, "up left" + at(220, 220)), "the left button stayed down");
  checks.expect(rx.wait_line(m, key_line(false, VK_SHIFT, 0x2a, false)), "Shift stayed down");
  checks.expect(rx.wait_line(m, key_line(false, VK_CONTROL, 0x1d, true)), "Ctrl stayed down");

  m = rx.mark();
  runner.start({.action = ActionKind::Click,
                .mouse_button = MouseButton::Right,
                .interval_ms = 1000,
                .hold_ms = 60000,
                .fixed_point = Point{240, 240}});
  checks.expect(rx.wait_line(m, "down right" + at(240, 240)), "the click run did not press");
  runner.stop();
  checks.expect(runner.wait_idle(kRunMs), "the click run did not stop");
  checks.expect(rx.wait_line(m, "up right" + at(240, 240)), "the right button stayed down");
  // The system's own view of the keys and buttons, which it updates as it
  // hands the events on.
  for (int vk : {VK_LSHIFT, VK_RCONTROL, VK_LBUTTON, VK_RBUTTON}) {
    bool down = (GetAsyncKeyState(vk) & 0x8000) != 0;
    for (int i = 0; i < 50 && down; ++i) {
      sleep_ms(20);
      down = (GetAsyncKeyState(vk) & 0x8000) != 0;
    }
    checks.expect(!down, "virtual key " + std::to_string(vk) + " is still down");
  }
}

}  // namespace
}  // namespace corvalt::wine_test

int main(int argc, char** argv) {
  using namespace corvalt;
  using namespace corvalt::wine_test;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RECEIVER.exe [CHECK...]\n", argv[0]);
    return 2;
  }
  // Opened through its row of the table of backends, as the program would.
  const Backend* row = find_backend("windows");
  if (!row || !row->suits()) {
    std::fprintf(stderr, "no Windows row in the table of backends\n");
    return 1;
  }
  BackendStart start = row->start();
  std::string error = start.problem;
  auto input = error.empty() ? start.open({}, &error) : nullptr;
  if (!input) {
    std::fprintf(stderr, "no input service: %s\n", error.c_str());
    return 1;
  }
  Checks checks(std::vector<std::string>(argv + 2, argv + argc));
  Receiver rx(argv[1]);
  const std::pair<const char*, void (*)(Checks&, InputService&, Receiver&)> all[] = {
      {"clicks", check_clicks},       {"key_combinations", check_key_combinations},
      {"typing", check_typing},       {"wiggle", check_wiggle},
      {"playback", check_playback},   {"hotkey", check_hotkey},
      {"recording", check_recording}, {"nothing_held", check_nothing_held},
  };
  for (const auto& [name, check] : all)
    checks.run(name, [&, check = check] { check(checks, *input, rx); });
  return checks.finish();
}
