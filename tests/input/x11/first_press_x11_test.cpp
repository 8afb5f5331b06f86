// Characters that the layout has no key for go through spare keycodes whose
// mapping the service changes as it types. An application reads each key
// event when it gets to it, with the keymap the server has then: if the spare
// is mapped to something else (or given back) before the application has
// read its press, the press reads as nothing, or as another character. The
// reader here is such an application, on its own connection and thread,
// translating each press itself with XLookupString after following keymap
// changes as Xlib asks applications to.
#include <gtest/gtest.h>
#include <poll.h>

// After gtest: Xlib defines macros such as None and Bool.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/key.h"
#include "input/x11/x11_input_service.h"
#include "input/xkb/keysyms.h"
#include "support/x11_fixture.h"
#include "support/x_display.h"
#include "support/xkb_layout.h"

namespace corvalt {
namespace {

using namespace std::chrono_literals;

std::vector<KeySym> core_keymap(Display* dpy) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(dpy, &min, &max);
  KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> out(syms, syms + (max - min + 1) * per);
  XFree(syms);
  return out;
}

// An xev-like window with the focus, read on a thread of its own.
class KeyReader {
 public:
  KeyReader() : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) throw std::runtime_error("cannot open the display");
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(dpy_, win_, KeyPressMask);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    // An application that has read keys before: Xlib sets up its keymap
    // handling (and asks for the XKB map events) at the first lookup, and a
    // keymap change racing that request would be missed by Xlib itself.
    XKeyEvent probe{};
    probe.type = KeyPress;
    probe.display = dpy_;
    probe.window = win_;
    probe.keycode = XKeysymToKeycode(dpy_, XK_a);
    KeySym sym = NoSymbol;
    char buf[16];
    XLookupString(&probe, buf, sizeof buf, &sym, nullptr);
    XSync(dpy_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~KeyReader() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(dpy_);
  }

  // The keysyms of the presses read so far, once `count` are in (or the
  // wait ends).
  std::vector<KeySym> wait_for(std::size_t count, std::chrono::seconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (read_.size() >= count || std::chrono::steady_clock::now() > end) return read_;
      }
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  void run() {
    pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
    while (!stop_) {
      if (XPending(dpy_) == 0) {
        ::poll(&pfd, 1, 20);
        continue;
      }
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
      } else if (ev.type == KeyPress) {
        KeySym sym = NoSymbol;
        char buf[16];
        XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
        if (IsModifierKey(sym)) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        read_.push_back(sym);
      }
    }
  }

  Display* dpy_;
  Window win_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<KeySym> read_;
};

class FirstPressTest : public ::testing::TestWithParam<const char*> {};

// Each character of the set a hundred times, as a 1 ms key run types them;
// then more characters than there are spare keycodes, so that spares are
// mapped anew while applications may still be reading their last presses;
// then Shift held over ä, which must read as Ä.
TEST_P(FirstPressTest, EveryPressReadsAsItsCharacterInAnApplication) {
  const std::string layout = GetParam();
  if (!test::load_xkb_layout(layout)) GTEST_SKIP() << "setxkbmap or xkbcomp is missing";
  const auto display = test::open_display();
  ASSERT_NE(display, nullptr);
  const std::vector<KeySym> before = core_keymap(display.get());
  const std::u32string set = U"ß€éäÄñøçåæœ¿";
  const std::u32string many = U"ðþłđŋħĸŧßæøåœ€ñçéäö¿¡µ";
  constexpr int kRepeats = 100, kManyRepeats = 4, kShifted = 20;

  KeyReader reader;
  std::shared_ptr<InputService> service;
  ASSERT_NO_FATAL_FAILURE(test::open_x11_service(service));
  std::u32string typed;
  {
    auto keyboard = service->create_keyboard();
    auto type = [&](char32_t c) {
      keyboard->press(Key::chr(c));
      keyboard->release(Key::chr(c));
      typed += c;
      std::this_thread::sleep_for(1ms);
    };
    for (int round = 0; round < kRepeats; ++round)
      for (char32_t c : set) type(c);
    for (int round = 0; round < kManyRepeats; ++round)
      for (char32_t c : many) type(c);
    const auto shift = service->lookup_special("shift");
    ASSERT_TRUE(shift);
    for (int i = 0; i < kShifted; ++i) {
      keyboard->press(*shift);
      keyboard->press(Key::chr(U'ä'));
      keyboard->release(Key::chr(U'ä'));
      keyboard->release(*shift);
      typed += U'Ä';
      std::this_thread::sleep_for(1ms);
    }
  }
  const auto read = reader.wait_for(typed.size());
  ASSERT_EQ(read.size(), typed.size());

  int no_symbol = 0, wrong = 0;
  std::string first_wrong;
  for (std::size_t i = 0; i < read.size(); ++i) {
    const char32_t got = xkb::keysym_to_char(read[i]);
    if (read[i] == NoSymbol)
      ++no_symbol;
    else if (got != typed[i])
      ++wrong;
    if (got != typed[i] && first_wrong.size() < 400)
      first_wrong += "press " + std::to_string(i) + ": '" + utf8_encode(typed[i]) +
                     "' read as keysym " + std::to_string(read[i]) + "\n";
  }
  std::printf("first presses on %s: %d NoSymbol and %d other wrong of %zu presses\n",
              layout.c_str(), no_symbol, wrong, typed.size());
  RecordProperty("no_symbol", no_symbol);
  EXPECT_EQ(no_symbol, 0) << first_wrong;
  EXPECT_EQ(wrong, 0) << first_wrong;

  // The run is over (its keyboard gone) while the service stays: the
  // borrowed keycodes are given back.
  std::vector<KeySym> now;
  for (const auto end = std::chrono::steady_clock::now() + 5s;
       (now = core_keymap(display.get())) != before && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(now == before) << "spare keycodes still borrowed on " << layout;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FirstPressTest, ::testing::Values("us", "de", "fr"));

// The euro sign goes out as the keysym applications know by name.
TEST(KeysymTest, LegacyKeysymsComeFirst) {
  EXPECT_EQ(xkb::char_to_keysym(U'€'), static_cast<xkb::KeySymValue>(XK_EuroSign));
  EXPECT_EQ(xkb::char_to_keysym(U'é'), static_cast<xkb::KeySymValue>(XK_eacute));
  EXPECT_EQ(xkb::char_to_keysym(U'œ'), static_cast<xkb::KeySymValue>(XK_oe));
  EXPECT_EQ(xkb::char_to_keysym(U'\x263A'), 0x0100263Au);  // no legacy keysym
}

}  // namespace
}  // namespace corvalt
