// Typing characters on the keyboard layouts people use. Each layout is loaded
// into this process's private Xvfb (started with -noreset, so the keymap
// stays while no client is connected); every character of the table is typed
// many times, and what reached the server is read back by an XRecord
// observer of its own that translates each key event with the server's
// keymap at that moment. A character must come out as itself, from the
// layout's own key and level (AltGr included) whenever the layout has one,
// and the keymap must be the same after the input service has gone as before
// it came.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as None and Bool.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "input/key.h"
#include "input/x11/x11_input_service.h"
#include "input/xkb/keysyms.h"
#include "support/x11_fixture.h"
#include "support/x_display.h"
#include "support/x_observer.h"
#include "support/xkb_layout.h"

namespace corvalt {
namespace {

using test::ObservedEvent;
using test::XObserver;
using Kind = ObservedEvent::Kind;

constexpr int kRepeats = 6;

std::u32string table() {
  std::u32string chars;
  for (char32_t c = 0x20; c <= 0x7e; ++c) chars += c;
  chars += U"äöüßéèàçù€£µ§²";
  return chars;
}

// The server's whole keymap as it stands: core mapping, modifier map, and the
// XKB key types and symbols.
struct Keymap {
  std::vector<KeySym> core;
  std::vector<unsigned char> modmap;
  std::vector<std::string> types;
  bool operator==(const Keymap&) const = default;
};

Keymap snapshot(Display* dpy) {
  Keymap k;
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(dpy, &min, &max);
  KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  k.core.assign(syms, syms + (max - min + 1) * per);
  XFree(syms);
  XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbModifierMapMask, XkbUseCoreKbd);
  k.modmap.assign(xkb->map->modmap, xkb->map->modmap + xkb->max_key_code + 1);
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code)
    for (int g = 0; g < XkbKeyNumGroups(xkb, code); ++g)
      k.types.push_back(std::to_string(code) + ":" +
                        std::to_string(xkb->map->key_sym_map[code].kt_index[g]));
  XkbFreeKeyboard(xkb, 0, True);
  return k;
}

// What the key event means under the keymap the server has now: the
// observer's own translation, independent of the service's.
KeySym translate(Display* dpy, unsigned keycode, unsigned state) {
  XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  KeySym sym = NoSymbol;
  unsigned mods = 0;
  XkbTranslateKeyCode(xkb, static_cast<KeyCode>(keycode), state, &mods, &sym);
  XkbFreeKeyboard(xkb, 0, True);
  return sym;
}

// The characters that some key of the layout gives in the first group, at a
// level that Shift and AltGr reach.
std::u32string layout_characters(Display* dpy) {
  XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  std::u32string out;
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
    if (XkbKeyNumGroups(xkb, code) == 0) continue;
    const int width = XkbKeyKeyType(xkb, code, 0)->num_levels;
    for (int level = 0; level < std::min(width, 4); ++level)
      if (char32_t c = xkb::keysym_to_char(XkbKeySymEntry(xkb, code, level, 0))) out += c;
  }
  XkbFreeKeyboard(xkb, 0, True);
  return out;
}

// An ordinary application: a focused window of its own connection that
// reads its key presses with XLookupString and follows keymap changes the way
// Xlib asks applications to (XRefreshKeyboardMapping on MappingNotify). A
// spare keycode whose mapping had not reached it before the press reads as
// nothing here.
class App {
 public:
  App() : dpy_(XOpenDisplay(nullptr)) {
    const Window root = DefaultRootWindow(dpy_);
    win_ = XCreateSimpleWindow(dpy_, root, 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(dpy_, win_, KeyPressMask | FocusChangeMask);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  ~App() { XCloseDisplay(dpy_); }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The characters typed into the window so far, as the application reads them.
  std::u32string read() {
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
      } else if (ev.type == KeyPress) {
        KeySym sym = NoSymbol;
        char buf[16];
        XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
        const KeySym plain = XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(ev.xkey.keycode), 0, 0);
        if (plain == XK_Shift_L || plain == XK_ISO_Level3_Shift) continue;
        text_ += sym == NoSymbol ? U'\uFFFD' : xkb::keysym_to_char(sym);
      }
    }
    return text_;
  }

 private:
  Display* dpy_;
  Window win_ = 0;
  std::u32string text_;
};

class TypingLayoutsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TypingLayoutsTest, EveryCharacterOfTheTableArrivesAsItself) {
  const std::string layout = GetParam();
  if (!test::load_xkb_layout(layout)) GTEST_SKIP() << "setxkbmap or xkbcomp is missing";
  const auto display = test::open_display();
  ASSERT_NE(display, nullptr);
  Display* dpy = display.get();
  const Keymap before = snapshot(dpy);
  const std::u32string on_keys = layout_characters(dpy);

  int right = 0, via_layout = 0, via_spare = 0, total = 0;
  std::vector<std::string> wrong;
  std::u32string typed;
  App app;
  {
    std::shared_ptr<InputService> service;
    ASSERT_NO_FATAL_FAILURE(test::open_x11_service(service));
    auto keyboard = service->create_keyboard();
    XObserver observer;
    for (int round = 0; round < kRepeats; ++round) {
      for (char32_t c : table()) {
        observer.clear();
        typed += c;
        keyboard->press(Key::chr(c));
        keyboard->release(Key::chr(c));
        // The press, the release, and any Shift or AltGr around the press.
        const bool seen = observer.wait_for([](const XObserver::Events& all) {
          int ups = 0;
          for (const auto& e : all) ups += e.kind == Kind::KeyUp;
          int downs = 0;
          for (const auto& e : all) downs += e.kind == Kind::KeyDown;
          return downs > 0 && ups == downs;
        });
        ++total;
        app.read();  // a responsive application reads each key as it comes
        const auto keys = observer.keys();
        // The character is what the last press before the first release of
        // a non-modifier key gives: modifiers come first.
        const ObservedEvent* press = nullptr;
        for (const auto& e : keys) {
          if (e.kind != Kind::KeyDown) continue;
          const KeySym plain = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(e.keycode), 0, 0);
          if (plain == XK_Shift_L || plain == XK_ISO_Level3_Shift) continue;
          press = &e;
        }
        const KeySym got = press && seen ? translate(dpy, press->keycode, press->state) : NoSymbol;
        if (got != NoSymbol && xkb::keysym_to_char(got) == c) {
          ++right;
        } else if (wrong.size() < 20) {
          wrong.push_back("'" + utf8_encode(c) + "' came as keysym " + std::to_string(got) +
                          (press ? " (keycode " + std::to_string(press->keycode) + ")" : ""));
        }
        if (press) {
          const bool spare = [&] {
            int min = 0, max = 0;
            XDisplayKeycodes(dpy, &min, &max);
            const std::size_t per = before.core.size() / (max - min + 1);
            for (std::size_t i = 0; i < per; ++i)
              if (before.core[(press->keycode - min) * per + i] != NoSymbol) return false;
            return true;
          }();
          if (spare) {
            ++via_spare;
            EXPECT_EQ(on_keys.find(c), std::u32string::npos)
                << "'" << utf8_encode(c) << "' went through a spare keycode on " << layout;
          } else {
            ++via_layout;
          }
        }
      }
    }
  }
  // What the application read, character for character.
  const std::u32string read = app.read();
  std::size_t app_right = 0;
  for (std::size_t i = 0; i < typed.size() && i < read.size(); ++i)
    app_right += typed[i] == read[i];
  EXPECT_EQ(read.size(), typed.size());
  EXPECT_EQ(app_right, typed.size()) << "the application read characters other than those typed";

  // The service has gone: the keymap is as it was.
  XSync(dpy, False);
  EXPECT_EQ(snapshot(dpy), before) << "keymap changed on " << layout;
  XkbStateRec state{};
  XkbGetState(dpy, XkbUseCoreKbd, &state);
  EXPECT_EQ(state.mods, 0u) << "a modifier stayed held";

  EXPECT_EQ(right, total) << [&] {
    std::string s;
    for (const auto& w : wrong) s += w + "\n";
    return s;
  }();
  std::printf(
      "typing table on %s: %d of %d right as observed, %zu right in the application "
      "(%d characters x %d), %d by the layout's keys, %d by spare keycodes\n",
      layout.c_str(), right, total, app_right, static_cast<int>(table().size()), kRepeats,
      via_layout, via_spare);
  RecordProperty("right", right);
  RecordProperty("total", total);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TypingLayoutsTest, ::testing::Values("us", "de", "fr"));

}  // namespace
}  // namespace corvalt
