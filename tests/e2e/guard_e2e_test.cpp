// The window's guard against the real binary: whatever the window's
// synthetic devices hold when it is killed (SIGKILL, which no handler can
// catch) is let go within a second, as the X server's own state shows; and
// no guard outlives its window.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/corvalt_child.h"
#include "support/x_display.h"
#include "support/x_observer.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvalt::test {
namespace {

std::string display() {
  const char* d = std::getenv("DISPLAY");
  return d ? d : "";
}

// The live guards of this test's display: their command line names the
// display after the backend.
std::vector<std::string> guards() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string text{std::istreambuf_iterator<char>(cmdline), {}};
    std::vector<std::string> args;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\0', at);
      args.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    if (args.size() >= 3 && fs::path(args[0]).filename() == "corvalt-guard" && args[2] == display())
      found.push_back(entry.path().filename());
  }
  return found;
}

bool no_guards_within(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!guards().empty()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::optional<int> command(const ChildHome& home, const std::vector<std::string>& args) {
  Corvalt client(display(), home, {.args = args, .name = "client"});
  return client.wait_exit(10s);
}

// A key event of a macro file, `delay_ms` after the one before.
std::string macro_key(const char* type, const char* key, int delay_ms) {
  return std::string(R"({"type": ")") + type + R"(", "delay_ms": )" + std::to_string(delay_ms) +
         R"(, "x": 0, "y": 0, "button": "", "pressed": false, "key": ")" + key +
         R"(", "dx": 0, "dy": 0, "fast_delay_ms": -1})";
}

TEST(GuardE2E, KilledWindowLeavesNothingHeld) {
  struct Case {
    const char* what;
    const char* settings;
    std::vector<std::string> start;
    ObservedEvent::Kind pressed;
    int tries;  // a combination every millisecond is held part of the time only
  };
  const Case cases[] = {
      {"a macro holding Ctrl+Shift+A", "{}", {"--play", "Hold"}, ObservedEvent::Kind::KeyDown, 1},
      {"Ctrl+Shift+A every millisecond",
       R"({"action_type": "key", "key_to_press": ["ctrl", "shift", "a"], "interval_ms": 1,
           "interval_ms_key": 1, "repeat_mode": "infinite"})",
       {"--start"},
       ObservedEvent::Kind::KeyDown,
       3},
      {"clicks held 200 ms",
       R"({"action_type": "click", "interval_ms": 1, "interval_ms_click": 1, "hold_ms": 200,
           "repeat_mode": "infinite"})",
       {"--start"},
       ObservedEvent::Kind::ButtonDown,
       1},
  };
  auto dpy = open_display();
  ASSERT_NE(dpy, nullptr);
  for (const Case& c : cases) {
    for (int round = 0; round < c.tries; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", try " + std::to_string(round + 1));
      ChildHome home(c.settings);
      fs::create_directories(home.dir / ".corvalt" / "macros");
      std::ofstream(home.dir / ".corvalt" / "macros" / "Hold.json")
          << R"({"name": "Hold", "move_threshold": 5, "exact": true, "events": [)"
          << macro_key("key_press", "ctrl", 0) << ", " << macro_key("key_press", "shift", 0) << ", "
          << macro_key("key_press", "a", 0) << ", " << macro_key("key_release", "a", 60000) << "]}";
      Corvalt app(display(), home, {.name = "instance"});
      WindowFinder wm(display());
      ASSERT_TRUE(wm.wait_for("Corvalt")) << app.err();
      EXPECT_EQ(guards().size(), 1u);
      // Clicks go off the window.
      XTestFakeMotionEvent(dpy.get(), DefaultScreen(dpy.get()),
                           DisplayWidth(dpy.get(), DefaultScreen(dpy.get())) - 20,
                           DisplayHeight(dpy.get(), DefaultScreen(dpy.get())) - 20, CurrentTime);
      XSync(dpy.get(), False);
      XObserver obs;
      ASSERT_EQ(command(home, c.start), 0);
      ASSERT_TRUE(obs.wait_for(
          [&](const XObserver::Events& ev) {
            std::size_t n = 0;
            for (const auto& e : ev) n += e.kind == c.pressed;
            return n >= 3;
          },
          3s));
      app.send(SIGKILL);
      ASSERT_TRUE(app.wait_exit().has_value());
      std::this_thread::sleep_for(1s);

      char keys[32];
      XQueryKeymap(dpy.get(), keys);
      for (int i = 0; i < 32; ++i) EXPECT_EQ(keys[i], 0) << "a key is held in byte " << i;
      Window root, child;
      int rx, ry, wx, wy;
      unsigned mask = 0;
      XQueryPointer(dpy.get(), DefaultRootWindow(dpy.get()), &root, &child, &rx, &ry, &wx, &wy,
                    &mask);
      EXPECT_EQ(mask & (Button1Mask | Button2Mask | Button3Mask), 0u);
      EXPECT_TRUE(no_guards_within(2s));
    }
  }
}

// A second start hands over to the first and ends, a normal close ends the
// window: neither leaves a guard behind.
TEST(GuardE2E, NoGuardOutlivesItsWindow) {
  ChildHome home;
  Corvalt app(display(), home, {.name = "instance"});
  WindowFinder wm(display());
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << app.err();
  const auto first = guards();
  ASSERT_EQ(first.size(), 1u);
  {
    Corvalt second(display(), home, {.name = "second"});
    EXPECT_TRUE(second.wait_exit(10s).has_value());
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(guards(), first);
  wm.request_close(*window);
  EXPECT_EQ(app.wait_exit(10s), 0) << app.err();
  EXPECT_TRUE(no_guards_within(2s));
}

}  // namespace
}  // namespace corvalt::test
