#include "ui/hotkey_activation.h"

#include <gtest/gtest.h>

#include <string>

namespace corvalt::ui {
namespace {

// A window with one run that the toggle starts and stops; `script` is a
// sequence of the hotkey's presses (v) and releases (^), runs that end by
// themselves (e), starts from the run button (b), and a recording state (r:
// the hotkey must toggle from then on).
struct Rig {
  HotkeyMode mode = HotkeyMode::Toggle;
  bool running = false;
  bool holds_apply = true;
  std::string toggles;  // "+" a start, "-" a stop
  HotkeyActivation activation{{
      .mode = [this] { return mode; },
      .busy = [this] { return running; },
      .holds_apply = [this] { return holds_apply; },
      .toggle =
          [this] {
            running = !running;
            toggles += running ? "+" : "-";
          },
  }};

  void run(const std::string& script) {
    for (char c : script) {
      switch (c) {
        case 'v':
          activation.pressed();
          break;
        case '^':
          activation.released();
          break;
        case 'e':
          running = false;
          activation.run_ended();
          break;
        case 'b':
          running = !running;
          toggles += running ? "+" : "-";
          if (!running) activation.run_ended();
          break;
        case 'r':
          holds_apply = false;
          break;
      }
    }
  }
};

TEST(HotkeyActivation, PressesAndReleasesBecomeStartsAndStops) {
  struct Case {
    const char* what;
    HotkeyMode mode;
    const char* script;
    const char* toggles;
  } cases[] = {
      {"toggle: releases do nothing", HotkeyMode::Toggle, "v^v^", "+-"},
      {"hold: each hold is one run", HotkeyMode::Hold, "v^v^", "+-+-"},
      {"hold: a run that ended by itself leaves the release nothing", HotkeyMode::Hold, "ve^", "+"},
      {"hold: nor a run the button started after that", HotkeyMode::Hold, "veb^", "++"},
      {"hold: a press stops a run started another way", HotkeyMode::Hold, "bv^", "+-"},
      {"hold: the button stops a held run; the release has nothing", HotkeyMode::Hold, "vb^v^",
       "+-+-"},
      {"hold: a release without a press", HotkeyMode::Hold, "^", ""},
      {"hold while recording toggles", HotkeyMode::Hold, "rv^v^", "+-"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.mode = c.mode;
    rig.run(c.script);
    EXPECT_EQ(rig.toggles, c.toggles) << c.what;
  }
}

}  // namespace
}  // namespace corvalt::ui
