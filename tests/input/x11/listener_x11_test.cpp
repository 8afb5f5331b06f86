// Global keyboard and mouse listening against a real X server. Input is sent
// with plain XTest on a connection of the test's own, so that the listener is
// checked independently of the service's synthesis.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/hotkey_listener.h"
#include "input/macro_recorder.h"
#include "input/x11/x11_input_service.h"
#include "input/x11/x11_record.h"
#include "support/x11_fixture.h"
#include "support/x_focus_window.h"
#include "support/x_observer.h"
#include "support/xvfb.h"

namespace corvalt {
namespace {

using namespace std::chrono_literals;

// Raw XTest on its own connection.
class FakeInput {
 public:
  FakeInput() : dpy_(XOpenDisplay(nullptr)) {}
  ~FakeInput() { XCloseDisplay(dpy_); }
  Display* dpy() { return dpy_; }
  KeyCode code(KeySym ks) { return XKeysymToKeycode(dpy_, ks); }
  void key(KeySym ks, bool down) { key_code(code(ks), down); }
  void key_code(KeyCode code, bool down) {
    XTestFakeKeyEvent(dpy_, code, down, CurrentTime);
    XFlush(dpy_);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(dpy_, b, down, CurrentTime);
    XFlush(dpy_);
  }
  void move(int x, int y) {
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
    XFlush(dpy_);
  }
  // A keycode with no keysyms, or 0.
  KeyCode spare() {
    int min, max, per;
    XDisplayKeycodes(dpy_, &min, &max);
    KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min), max - min + 1, &per);
    KeyCode found = 0;
    for (int c = max; c >= min && !found; --c) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty &= syms[(c - min) * per + i] == NoSymbol;
      if (empty) found = static_cast<KeyCode>(c);
    }
    XFree(syms);
    return found;
  }
  void remap(KeyCode code, KeySym ks) {
    KeySym syms[2] = {ks, ks};
    XChangeKeyboardMapping(dpy_, code, ks == NoSymbol ? 1 : 2, syms, 1);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
};

// Collects what handlers report, with a bounded wait.
template <typename T>
class Inbox {
 public:
  void push(T v) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(v));
    }
    cv_.notify_all();
  }
  bool wait(size_t n, std::chrono::milliseconds timeout = 2s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return items_.size() >= n; });
  }
  std::vector<T> items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

struct KeyEvent {
  std::string name;
  bool pressed;
  bool operator==(const KeyEvent&) const = default;
};
void PrintTo(const KeyEvent& e, std::ostream* os) {
  *os << (e.pressed ? "+" : "-") << '"' << e.name << '"';
}

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::open_x11_service(service)); }
  std::unique_ptr<Listener> listen_keys() {
    return service->listen_keyboard({[this](const Key& k) {
                                       keys.push({k.name(), true});
                                     },
                                     [this](const Key& k) {
                                       keys.push({k.name(), false});
                                     }});
  }
  std::shared_ptr<InputService> service;
  FakeInput fake;
  Inbox<KeyEvent> keys;
};

TEST_F(ListenerTest, KeysAreNamedWhileAnotherClientHasTheFocus) {
  test::XFocusWindow other;
  ASSERT_TRUE(other.has_focus());
  auto listener = listen_keys();
  struct Case {
    std::vector<KeySym> held;  // pressed in order, released in reverse
    std::vector<std::string> presses;
    std::vector<std::string> releases;  // in release order
  };
  const Case cases[] = {
      {{XK_F6}, {"f6"}, {"f6"}},
      {{XK_Shift_L, XK_a}, {"shift_l", "A"}, {"A", "shift_l"}},
      {{XK_Shift_R}, {"shift_r"}, {"shift_r"}},
      {{XK_Control_L, XK_Control_R}, {"ctrl_l", "ctrl_r"}, {"ctrl_r", "ctrl_l"}},
      {{XK_Alt_L}, {"alt_l"}, {"alt_l"}},
      {{XK_ISO_Level3_Shift}, {"alt_gr"}, {"alt_gr"}},
      {{XK_Super_L, XK_Super_R}, {"cmd_l", "cmd_r"}, {"cmd_r", "cmd_l"}},
      {{XK_Return, XK_space, XK_Tab}, {"enter", "space", "tab"}, {"tab", "space", "enter"}},
      {{XK_Shift_L, XK_1}, {"shift_l", "!"}, {"!", "shift_l"}},
      {{XK_Prior, XK_Print}, {"page_up", "print_screen"}, {"print_screen", "page_up"}},
      {{XK_a, XK_7}, {"a", "7"}, {"7", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presses.back());
    keys.clear();
    for (KeySym ks : c.held) {
      ASSERT_NE(fake.code(ks), 0) << XKeysymToString(ks);
      fake.key(ks, true);
    }
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) fake.key(*it, false);
    std::vector<KeyEvent> expected;
    for (auto& n : c.presses) expected.push_back({n, true});
    for (auto& n : c.releases) expected.push_back({n, false});
    ASSERT_TRUE(keys.wait(expected.size()));
    EXPECT_EQ(keys.items(), expected);
  }
}

TEST_F(ListenerTest, KeycodeRemappedWhileListeningStillTranslates) {
  auto listener = listen_keys();
  KeyCode spare = fake.spare();
  ASSERT_NE(spare, 0);
  struct Case {
    KeySym keysym;
    std::string name;
  };
  // Legacy keysyms as Russian, Greek and Hebrew layouts have them.
  for (Case c : {Case{XK_F20, "f20"}, Case{XK_udiaeresis, "ü"}, Case{0x1000436, "ж"},
                 Case{XK_Cyrillic_a, "а"}, Case{XK_Greek_alpha, "α"}, Case{XK_hebrew_aleph, "א"}}) {
    SCOPED_TRACE(c.name);
    keys.clear();
    fake.remap(spare, c.keysym);
    fake.key_code(spare, true);
    fake.key_code(spare, false);
    ASSERT_TRUE(keys.wait(2));
    EXPECT_EQ(keys.items(), (std::vector<KeyEvent>{{c.name, true}, {c.name, false}}));
  }
  fake.remap(spare, NoSymbol);
}

// No other client runs and nothing polls: the raw event the server sends the
// listener is what makes it hand the recorded press over.
TEST_F(ListenerTest, SinglePressOnAnIdleServerArrivesPromptly) {
  auto listener = listen_keys();
  fake.key(XK_F6, true);
  EXPECT_TRUE(keys.wait(1, 200ms));
  fake.key(XK_F6, false);
  ASSERT_TRUE(keys.wait(2));
  EXPECT_EQ(keys.items()[0], (KeyEvent{"f6", true}));
}

// The server reports a raw release also for a key that is already up (XTEST
// may release any key; `xdotool keydown Shift_L key a keyup Shift_L` does).
// Only the release of a key that is down reaches the listeners, so the
// recorder (behind the hotkey listener's hooks) writes it once.
TEST_F(ListenerTest, ReleaseOfAKeyThatIsUpIsNotReported) {
  auto listener = listen_keys();
  HotkeyListener hotkeys(*service);
  MacroRecorder recorder(*service);
  recorder.start();
  std::atomic<int> hooked{0};
  hotkeys.set_record_hooks(
      [&](const Key& k) {
        recorder.on_key_press(k);
        ++hooked;
      },
      [&](const Key& k) {
        recorder.on_key_release(k);
        ++hooked;
      });
  fake.key(XK_Shift_L, true);
  fake.key(XK_a, true);
  fake.key(XK_a, false);
  fake.key(XK_Shift_L, false);
  fake.key(XK_Shift_L, false);  // already up
  fake.key(XK_b, false);        // never pressed
  fake.key(XK_F6, true);        // a marker: everything before it has been heard
  fake.key(XK_F6, false);
  ASSERT_TRUE(keys.wait(6));
  EXPECT_FALSE(keys.wait(7, 100ms));
  EXPECT_EQ(keys.items(), (std::vector<KeyEvent>{{"shift_l", true},
                                                 {"A", true},
                                                 {"A", false},
                                                 {"shift_l", false},
                                                 {"f6", true},
                                                 {"f6", false}}));
  for (int i = 0; i < 200 && hooked < 6; ++i) std::this_thread::sleep_for(10ms);
  hotkeys.set_record_hooks();
  const EventList recorded = recorder.stop();
  std::vector<std::string> written;
  for (const auto& e : recorded)
    written.push_back(std::string(kind_word(e->fields())) + " " + e->fields().key);
  EXPECT_EQ(written,
            (std::vector<std::string>{"key_press shift_l", "key_press A", "key_release A",
                                      "key_release shift_l", "key_press f6", "key_release f6"}));
}

// Keys typed through XTEST say so, and name the device they came from, so
// that the window can tell them from the user's own.
// The window's start-up sets the keyboard listener up with the service,
// before anyone listens: the first listener takes it, a second one is one of
// its own, and each hears the keys until it is stopped.
TEST_F(ListenerTest, AKeyboardListenerSetUpEarlyGoesToTheFirstToListen) {
  std::string error;
  auto early = open_x11_input_service(nullptr, &error, true);
  ASSERT_TRUE(early) << error;
  Inbox<KeyEvent> first, second;
  auto listen = [&](Inbox<KeyEvent>& inbox) {
    return early->listen_keyboard({[&inbox](const Key& k) {
                                     inbox.push({k.name(), true});
                                   },
                                   [&inbox](const Key& k) {
                                     inbox.push({k.name(), false});
                                   }});
  };
  auto a = listen(first);
  auto b = listen(second);
  fake.key(XK_F7, true);
  fake.key(XK_F7, false);
  const std::vector<KeyEvent> f7 = {{"f7", true}, {"f7", false}};
  ASSERT_TRUE(first.wait(2));
  ASSERT_TRUE(second.wait(2));
  EXPECT_EQ(first.items(), f7);
  EXPECT_EQ(second.items(), f7);

  a->stop();
  fake.key(XK_F8, true);
  fake.key(XK_F8, false);
  ASSERT_TRUE(second.wait(4));
  EXPECT_EQ(first.items(), f7);
}

TEST_F(ListenerTest, KeysFromXtestAreMarkedWithTheirDevice) {
  int n = 0, xtest_keyboard = 0;
  XIDeviceInfo* info = XIQueryDevice(fake.dpy(), XIAllDevices, &n);
  for (int i = 0; i < n; ++i)
    if (std::string(info[i].name) == "Virtual core XTEST keyboard")
      xtest_keyboard = info[i].deviceid;
  XIFreeDeviceInfo(info);
  ASSERT_NE(xtest_keyboard, 0);
  Inbox<Key> seen;
  auto listener = service->listen_keyboard(
      {[&](const Key& k) { seen.push(k); }, [&](const Key& k) { seen.push(k); }});
  fake.key(XK_F6, true);
  fake.key(XK_F6, false);
  ASSERT_TRUE(seen.wait(2));
  for (const Key& k : seen.items()) {
    EXPECT_EQ(k, Key::named("f6"));
    EXPECT_TRUE(k.synthetic);
    EXPECT_EQ(k.source_device, xtest_keyboard);
  }
}

// A burst of 20,000 key events a second, sent on a connection of the test's
// own: the global keyboard listener and the recorder behind the hotkey
// listener's record hooks each see every event sent, in order. A RECORD
// observer watches alongside; RECORD itself drops events when its client
// falls behind (the server loses recorded bytes that meet a full output
// buffer while flushing it), which is why keys are heard as raw events: on a
// busy machine it may miss some, but what it saw is in order.
TEST_F(ListenerTest, KeyBurstLosesNothing) {
  constexpr int kPairs = 5000;  // 10,000 events, half a second at 20,000/s
  const KeySym letters[] = {XK_a, XK_s, XK_d, XK_f, XK_j, XK_k, XK_l};
  std::atomic<int> heard{0};
  auto listener =
      service->listen_keyboard({[&](const Key&) { ++heard; }, [&](const Key&) { ++heard; }});
  HotkeyListener hotkeys(*service);
  MacroRecorder recorder(*service);
  recorder.start();
  std::atomic<int> hooked{0};
  hotkeys.set_record_hooks(
      [&](const Key& k) {
        recorder.on_key_press(k);
        ++hooked;
      },
      [&](const Key& k) {
        recorder.on_key_release(k);
        ++hooked;
      });
  test::XObserver observer;
  std::vector<std::string> sent;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < kPairs; ++i) {
    const KeySym ks = letters[i % std::size(letters)];
    XTestFakeKeyEvent(fake.dpy(), fake.code(ks), True, CurrentTime);
    XTestFakeKeyEvent(fake.dpy(), fake.code(ks), False, CurrentTime);
    sent.push_back(XKeysymToString(ks));
    // 20 events a millisecond, against absolute deadlines.
    if (i % 10 == 9) {
      XFlush(fake.dpy());
      next += 1ms;
      std::this_thread::sleep_until(next);
    }
  }
  XSync(fake.dpy(), False);
  const int total = 2 * kPairs;
  for (int i = 0; i < 2000 && (heard < total || hooked < total); ++i)
    std::this_thread::sleep_for(10ms);
  hotkeys.set_record_hooks();
  const EventList recorded = recorder.stop();
  EXPECT_EQ(heard.load(), total);
  ASSERT_EQ(recorded.size(), static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) {
    const auto& f = recorded[i]->fields();
    ASSERT_EQ(f.key, sent[i / 2]) << "event " << i;
    ASSERT_EQ(f.kind, i % 2 == 0 ? EventKind::KeyPressed : EventKind::KeyReleased) << "event " << i;
  }
  observer.wait_for_keys(total, 2s);
  const auto seen = observer.keys();
  std::size_t at = 0;  // the observer's events, found in order in what was sent
  for (const auto& e : seen) {
    const bool down = e.kind == test::ObservedEvent::Kind::KeyDown;
    while (at < static_cast<std::size_t>(total) &&
           ((at % 2 == 0) != down || sent[at / 2] != XKeysymToString(e.keysym)))
      ++at;
    ASSERT_LT(at, static_cast<std::size_t>(total)) << "observer event out of order";
    ++at;
  }
  std::printf("[          ] the RECORD observer saw %zu of %d\n", seen.size(), total);
}

TEST_F(ListenerTest, MouseMovesClicksAndScrolls) {
  struct Report {
    std::string what;
    int x, y;
    bool operator==(const Report&) const = default;
  };
  Inbox<std::string> got;
  auto listener = service->listen_mouse(
      {[&](int x, int y) { got.push("move " + std::to_string(x) + "," + std::to_string(y)); },
       [&](int x, int y, MouseButton b, bool pressed) {
         got.push(name(b) + (pressed ? " down " : " up ") + std::to_string(x) + "," +
                  std::to_string(y));
       },
       [&](int x, int y, int dx, int dy) {
         got.push("scroll " + std::to_string(dx) + "," + std::to_string(dy) + " at " +
                  std::to_string(x) + "," + std::to_string(y));
       }});
  fake.move(100, 200);
  ASSERT_TRUE(got.wait(1));
  EXPECT_EQ(got.items(), std::vector<std::string>{"move 100,200"});

  struct Case {
    unsigned button;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1, {"left down 100,200", "left up 100,200"}},
      {2, {"middle down 100,200", "middle up 100,200"}},
      {3, {"right down 100,200", "right up 100,200"}},
      {8, {"button8 down 100,200", "button8 up 100,200"}},
      {4, {"scroll 0,1 at 100,200"}},
      {5, {"scroll 0,-1 at 100,200"}},
      {6, {"scroll -1,0 at 100,200"}},
      {7, {"scroll 1,0 at 100,200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    got.clear();
    fake.button(c.button, true);
    fake.button(c.button, false);
    fake.move(101, 200);  // a marker: everything before it has been reported
    ASSERT_TRUE(got.wait(c.expected.size() + 1));
    auto items = got.items();
    EXPECT_EQ(items.back(), "move 101,200");
    items.pop_back();
    EXPECT_EQ(items, c.expected);
    fake.move(100, 200);
    ASSERT_TRUE(got.wait(c.expected.size() + 2));
  }
}

size_t entries(const char* dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(ListenerTest, StartingAndStoppingLeaksNothingAndStopsHandlers) {
  // The first threads of a process may start runtime threads that stay
  // (ThreadSanitizer's own): counted from after one round.
  service->listen_mouse({})->stop();
  const size_t threads = entries("/proc/self/task");
  const size_t fds = entries("/proc/self/fd");
  for (int i = 0; i < 30; ++i) {
    auto k = listen_keys();
    auto m = service->listen_mouse({});
    if (i % 2) k->stop();
    m->stop();
    m->stop();
  }
  EXPECT_EQ(entries("/proc/self/task"), threads);
  EXPECT_EQ(entries("/proc/self/fd"), fds);

  auto listener = listen_keys();
  fake.key(XK_F6, true);
  ASSERT_TRUE(keys.wait(1));
  listener->stop();
  listener->stop();
  fake.key(XK_F6, false);
  XSync(fake.dpy(), False);
  EXPECT_FALSE(keys.wait(2, 100ms));
}

// The X server turns XTEST and RECORD on and off together, so a server
// without RECORD has no XTEST either: the factory refuses it, and the
// listener's own start-up gives its reason.
TEST(ListenerServiceTest, ServerWithoutRecordOrXtestIsRefusedWithAReason) {
  const std::string display = std::getenv("DISPLAY");
  test::PrivateXvfb bare;
  std::string error;
  ASSERT_TRUE(bare.start("-extension RECORD", &error)) << error;
  setenv("DISPLAY", display.c_str(), 1);  // the other tests keep the main server

  EXPECT_EQ(open_x11_input_service(bare.display().c_str(), &error), nullptr);
  EXPECT_EQ(error, "the X server on '" + bare.display() + "' has no XTEST extension");
  try {
    x11::RecordLoop loop(bare.display(), KeyPress, KeyRelease, {});
    ADD_FAILURE() << "a listener started without RECORD";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "the X server has no RECORD extension");
  }
}

// Xlib's default reaction to a lost server is to end the process.
TEST(ListenerServiceTest, LostServerSurfacesAsInputError) {
  const std::string display = std::getenv("DISPLAY");
  test::PrivateXvfb doomed;
  std::string error;
  ASSERT_TRUE(doomed.start("", &error)) << error;
  setenv("DISPLAY", display.c_str(), 1);

  auto service = open_x11_input_service(doomed.display().c_str(), &error);
  ASSERT_TRUE(service) << error;
  auto mouse = service->create_mouse();
  auto keyboard = service->create_keyboard();
  auto listener = service->listen_keyboard({});
  doomed.stop();
  EXPECT_THROW(mouse->position(), InputError);
  EXPECT_THROW(mouse->click(MouseButton::Left), InputError);
  EXPECT_THROW(keyboard->press(Key::chr(U'x')), InputError);
  listener->stop();
  // A new listener opens its own connections to that display name, which a
  // server of another test running beside this one may have taken since:
  // only a name that nobody serves must fail.
  if (Display* taken = XOpenDisplay(doomed.display().c_str()))
    XCloseDisplay(taken);
  else
    EXPECT_THROW(service->listen_mouse({}), InputError);
}

TEST(ListenerServiceTest, UnopenableDisplayGivesAReason) {
  std::string error;
  EXPECT_EQ(open_x11_input_service(":987", &error), nullptr);
  EXPECT_EQ(error, "cannot open X display ':987'");
}

}  // namespace
}  // namespace corvalt
