#include "input/macro_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_input.h"

namespace corvalt {
namespace {

using test::ScriptedInput;
using Names = std::vector<std::string>;

// A mouse step for the table: m(ove), c(lick) or s(croll) at x, y.
struct Step {
  char kind;
  int x, y;
};

// What a recorded event says, in a comparable short form.
std::string brief(const EventRecord& r) {
  const auto& f = r.fields();
  return std::string(kind_word(f)) + " " + std::to_string(*f.x) + "," + std::to_string(*f.y);
}

TEST(MacroRecorder, MouseFilterTable) {
  struct Case {
    const char* what;
    double threshold;
    std::vector<Step> steps;
    Names recorded;
  };
  const std::vector<Case> cases = {
      {"first move always recorded", 5, {{'m', 100, 100}, {'m', 101, 100}}, {"move 100,100"}},
      {"distance equal to the threshold is recorded",
       5,
       {{'m', 100, 100}, {'m', 103, 104}},
       {"move 100,100", "move 103,104"}},
      {"distance below the threshold is dropped",
       5,
       {{'m', 100, 100}, {'m', 103, 103}},
       {"move 100,100"}},
      {"measured from the last recorded move",
       5,
       {{'m', 100, 100}, {'m', 103, 100}, {'m', 106, 100}},
       {"move 100,100", "move 106,100"}},
      {"threshold below 1 acts as 1",
       0.5,
       {{'m', 10, 10}, {'m', 10, 10}, {'m', 11, 10}},
       {"move 10,10", "move 11,10"}},
      {"zero threshold acts as 1", 0, {{'m', 10, 10}, {'m', 10, 10}}, {"move 10,10"}},
      {"a click moves the reference point",
       5,
       {{'c', 200, 200}, {'m', 202, 200}, {'m', 205, 200}},
       {"click 200,200", "move 205,200"}},
      {"a scroll leaves the sentinel",
       5,
       {{'s', 200, 200}, {'m', 202, 200}},
       {"scroll 200,200", "move 202,200"}},
      {"scroll does not move the reference point",
       5,
       {{'m', 0, 0}, {'s', 50, 50}, {'m', 3, 0}},
       {"move 0,0", "scroll 50,50"}},
  };
  for (const auto& c : cases) {
    ScriptedInput input;
    MacroRecorder rec(input);
    rec.start(std::nullopt, c.threshold);
    for (const auto& s : c.steps) {
      if (s.kind == 'm') input.move(s.x, s.y);
      if (s.kind == 'c') input.click(s.x, s.y, MouseButton::Left, true);
      if (s.kind == 's') input.scroll(s.x, s.y, 0, -1);
    }
    Names got;
    for (const auto& r : rec.stop()) got.push_back(brief(*r));
    EXPECT_EQ(got, c.recorded) << c.what;
  }
}

TEST(MacroRecorder, KeyExclusionTable) {
  struct Case {
    Names exclude;
    std::string key;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {{"f6"}, "f6", false},
      {{"f6"}, "a", true},
      {{"ctrl", "f7"}, "ctrl_l", false},
      {{"ctrl", "f7"}, "ctrl_r", false},
      {{"ctrl", "f7"}, "f7", false},
      {{"ctrl", "f7"}, "ctrl", false},
      {{"ctrl_l"}, "ctrl_l", false},
      {{"ctrl_l"}, "ctrl_r", true},
      {{}, "shift_l", true},
      {{}, "", false},
  };
  for (const auto& c : cases) {
    ScriptedInput input;
    MacroRecorder rec(input);
    rec.start(c.exclude);
    Key key = c.key.empty() ? Key{} : ScriptedInput::name_to_key(c.key);
    rec.on_key_press(key);
    rec.on_key_release(key);
    auto events = rec.stop();
    if (!c.recorded) {
      EXPECT_TRUE(events.empty()) << c.key;
      continue;
    }
    ASSERT_EQ(events.size(), 2u) << c.key;
    EXPECT_EQ(events[0]->fields().kind, EventKind::KeyPressed);
    EXPECT_EQ(events[1]->fields().kind, EventKind::KeyReleased);
    // The name as reported, not normalised.
    EXPECT_EQ(events[0]->fields().key, c.key);
    EXPECT_EQ(events[1]->fields().key, c.key);
  }
}

// A mouse button that is the hotkey is excluded by its word; other buttons
// are recorded.
TEST(MacroRecorder, ExcludedButtonIsNotRecorded) {
  ScriptedInput input;
  MacroRecorder rec(input);
  rec.start(Names{"button8"});
  for (MouseButton b : {MouseButton{8}, MouseButton::Left, MouseButton{9}}) {
    input.click(5, 5, b, true);
    input.click(5, 5, b, false);
  }
  auto events = rec.stop();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]->fields().button, MouseButton::Left);
  EXPECT_EQ(events[2]->fields().button, MouseButton{9});
}

TEST(MacroRecorder, RecordsHoldTheNineFieldsInOrder) {
  ScriptedInput input;
  MacroRecorder rec(input);
  rec.start();
  input.move(1, 2);
  input.click(3, 4, MouseButton::Right, true);
  input.scroll(5, 6, -1, 2);
  rec.on_key_press(Key::chr(U'é'));
  rec.on_key_release(Key::named("shift_r"));
  auto events = rec.stop();
  ASSERT_EQ(events.size(), 5u);

  const Names order = {"type", "delay_ms", "x", "y", "button", "pressed", "key", "dx", "dy"};
  for (const auto& e : events) {
    Names keys;
    const auto json = e->to_json();
    for (const auto& [k, v] : json.items()) keys.push_back(k);
    EXPECT_EQ(keys, order);
  }
  auto j = [&](int i) { return events[i]->to_json(); };
  EXPECT_EQ(j(0)["type"], "move");
  EXPECT_EQ(j(0)["x"], 1);
  EXPECT_EQ(j(0)["y"], 2);
  EXPECT_EQ(j(0)["button"], "");
  EXPECT_EQ(j(0)["pressed"], false);
  EXPECT_EQ(j(1)["type"], "click");
  EXPECT_EQ(j(1)["button"], "right");
  EXPECT_EQ(j(1)["pressed"], true);
  EXPECT_EQ(j(2)["type"], "scroll");
  EXPECT_EQ(j(2)["dx"], -1);
  EXPECT_EQ(j(2)["dy"], 2);
  EXPECT_EQ(j(3)["type"], "key_press");
  EXPECT_EQ(j(3)["key"], "é");
  EXPECT_EQ(j(3)["x"], 0);
  EXPECT_EQ(j(4)["type"], "key_release");
  EXPECT_EQ(j(4)["key"], "shift_r");
}

std::vector<std::int64_t> delays(const EventList& events) {
  std::vector<std::int64_t> out;
  for (const auto& e : events) out.push_back(e->fields().delay_ms);
  return out;
}

// Without server times: each event counts from when it arrived, and the
// delays add up to the time since the start, however many events there are.
TEST(MacroRecorder, DelaysAreRoundedFromTheStartSoTheyNeverAddUp) {
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::duration<double, std::milli>;
  ScriptedInput input;
  MacroRecorder rec(input);
  const auto before = Clock::now();
  rec.start();
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  input.click(0, 0, MouseButton::Left, true);
  // Gaps of about 1.5 ms: truncating each would lose about half a
  // millisecond per event, 100 ms over these.
  Clock::time_point last_sent;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(1500));
    last_sent = Clock::now();
    input.click(0, 0, MouseButton::Left, i % 2 == 0);
  }
  const auto after = Clock::now();
  // Back to back: well under a millisecond each.
  for (int i = 0; i < 50; ++i) rec.on_key_press(Key::chr(U'a'));
  auto events = rec.stop();
  ASSERT_EQ(events.size(), 251u);

  EXPECT_GE(events[0]->fields().delay_ms, 20);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i <= 200; ++i) {
    EXPECT_GE(events[i]->fields().delay_ms, i == 0 ? 20 : 0) << i;
    sum += events[i]->fields().delay_ms;
  }
  EXPECT_GE(static_cast<double>(sum), Ms(last_sent - started).count() - 1);
  EXPECT_LE(static_cast<double>(sum), Ms(after - before).count() + 1);
  int zeros = 0;
  for (std::size_t i = 201; i < events.size(); ++i) zeros += events[i]->fields().delay_ms == 0;
  EXPECT_GT(zeros, 0);
}

// With server times: the events' own times place them, however late they
// arrive and in whichever order the two listeners hand them on.
TEST(MacroRecorder, ServerTimesPlaceEvents) {
  auto key_at = [](char32_t c, std::uint32_t t) {
    Key k = Key::chr(c);
    k.server_time = t;
    return k;
  };
  {
    // A warped move read only when the click 87 ms later came; a key whose
    // listener handed it on after both; a wrap of the server's clock.
    ScriptedInput input;
    MacroRecorder rec(input);
    rec.start();
    input.server_time = 0xFFFFFF00u;
    input.move(10, 10);
    input.server_time = 0xFFFFFF00u + 87;
    input.click(10, 10, MouseButton::Left, true);
    rec.on_key_press(key_at(U'a', 0xFFFFFF00u + 40));
    input.server_time = 0xFFFFFF00u + 300;  // 44 after the wrap
    input.click(10, 10, MouseButton::Left, false);
    rec.on_key_release(key_at(U'a', 0xFFFFFF00u + 300));
    auto events = rec.stop();
    ASSERT_EQ(events.size(), 5u);
    std::vector<EventKind> kinds;
    for (const auto& e : events) kinds.push_back(e->fields().kind);
    EXPECT_EQ(kinds,
              (std::vector<EventKind>{EventKind::Move, EventKind::KeyPressed, EventKind::Click,
                                      EventKind::Click, EventKind::KeyReleased}));
    auto d = delays(events);
    EXPECT_EQ(std::vector<std::int64_t>(d.begin() + 1, d.end()),
              (std::vector<std::int64_t>{40, 47, 213, 0}));
  }
  {
    // A server on this machine: its time is the monotonic clock's, so even
    // the first event, read 80 ms after it happened, keeps its place.
    using namespace std::chrono;
    ScriptedInput input;
    MacroRecorder rec(input);
    rec.start();
    const auto happened = steady_clock::now();
    std::this_thread::sleep_for(milliseconds(80));
    input.server_time = static_cast<std::uint32_t>(
        duration_cast<milliseconds>(happened.time_since_epoch()).count());
    input.move(5, 5);
    auto events = rec.stop();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_LE(events[0]->fields().delay_ms, 40);
  }
}

TEST(MacroRecorder, StopLifecycle) {
  ScriptedInput input;
  MacroRecorder rec(input);
  EXPECT_TRUE(rec.stop().empty());
  input.move(1, 1);  // no listener yet
  rec.on_key_press(Key::chr(U'a'));
  EXPECT_TRUE(rec.stop().empty());

  rec.start({{"f6"}}, 5);
  EXPECT_TRUE(rec.recording());
  EXPECT_TRUE(input.mouse_listening());
  input.move(10, 10);
  rec.on_key_press(Key::chr(U'a'));
  auto first = rec.stop();
  EXPECT_FALSE(rec.recording());
  EXPECT_FALSE(input.mouse_listening());

  rec.on_key_press(Key::chr(U'b'));
  rec.on_key_release(Key::chr(U'b'));
  auto second = rec.stop();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_NE(first[i], second[i]);
    EXPECT_EQ(first[i]->to_json(), second[i]->to_json());
  }
  // The caller's records are its own.
  first[0]->set_fast_delay_ms(7);
  EXPECT_FALSE(rec.stop()[0]->has_fast_delay_ms());

  // A new recording starts empty.
  rec.start();
  EXPECT_TRUE(rec.stop().empty());
}

TEST(MacroRecorder, ListenerFailureLeavesNoRecording) {
  ScriptedInput input;
  input.mouse_error = "no RECORD extension";
  MacroRecorder rec(input);
  EXPECT_THROW(rec.start(), InputError);
  EXPECT_FALSE(rec.recording());
  rec.on_key_press(Key::chr(U'a'));
  EXPECT_TRUE(rec.stop().empty());
}

}  // namespace
}  // namespace corvalt
