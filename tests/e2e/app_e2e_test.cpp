// The real corvalt binary, driven from outside on a private X server: a run
// started by a click on the run button, the global hotkey while another
// window has the focus, the settings file written on close, and a server
// without XTEST.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/x11/x11_input_service.h"
#include "support/corvalt_child.h"
#include "support/x_focus_window.h"
#include "support/x_observer.h"
#include "support/xvfb.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvalt::test {
namespace {

std::size_t count_if(const XObserver::Events& ev, ObservedEvent::Kind kind, int button = 0) {
  std::size_t n = 0;
  for (const auto& e : ev)
    if (e.kind == kind && (button == 0 || e.button == button)) ++n;
  return n;
}

std::shared_ptr<InputService> input() {
  std::string error;
  auto s = open_x11_input_service(nullptr, &error);
  if (!s) throw std::runtime_error(error);
  return s;
}

// Where the run button is in the window (checked by the layout tests).
constexpr int kRunButtonX = 215, kRunButtonY = 109;

TEST(CorvaltE2E, RunButtonRunsAFixedKeyRunAndCloseWritesTheSettings) {
  ChildHome home(R"({"action_type": "key", "key_to_press": ["x"], "repeat_mode": "fixed",
                     "repeat_count": 4, "interval_ms": 30, "interval_ms_key": 30})");
  const std::string display = std::getenv("DISPLAY");
  Corvalt corvalt(display, home);
  WindowFinder wm(display);
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << corvalt.err();
  std::this_thread::sleep_for(300ms);  // first paint

  auto in = input();
  auto mouse = in->create_mouse();
  const auto [wx, wy] = wm.origin(*window);
  XObserver obs;
  mouse->set_position(wx + kRunButtonX, wy + kRunButtonY);
  std::this_thread::sleep_for(50ms);
  mouse->click(MouseButton::Left);

  auto x_presses = [](const XObserver::Events& ev) {
    std::size_t n = 0;
    for (const auto& e : ev)
      if (e.kind == ObservedEvent::Kind::KeyDown && e.character == U'x') ++n;
    return n;
  };
  EXPECT_TRUE(obs.wait_for([&](const XObserver::Events& ev) { return x_presses(ev) >= 4; }, 3s))
      << describe(obs.keys());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(x_presses(obs.events()), 4u) << describe(obs.keys());

  wm.request_close(*window);
  EXPECT_EQ(corvalt.wait_exit(), 0) << corvalt.err();
  const std::string saved = read_file(home.settings());
  // Written anew: every member, the run's choices kept.
  EXPECT_NE(saved.find("\"theme\": \"Dark\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"repeat_count\": 4"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"action_type\": \"key\""), std::string::npos) << saved;
  EXPECT_EQ(corvalt.out(), "");
}

TEST(CorvaltE2E, HotkeyStartsAndStopsClickingWhileAnotherWindowHasTheFocus) {
  ChildHome home(R"({"action_type": "click", "interval_ms": 100, "interval_ms_click": 100,
                     "repeat_mode": "infinite", "hotkey": ["f6"]})");
  const std::string display = std::getenv("DISPLAY");
  Corvalt corvalt(display, home);
  WindowFinder wm(display);
  ASSERT_TRUE(wm.wait_for("Corvalt")) << corvalt.err();
  std::this_thread::sleep_for(300ms);

  XFocusWindow other(display);
  auto in = input();
  auto mouse = in->create_mouse();
  auto keyboard = in->create_keyboard();
  mouse->set_position(1100, 900);  // over the root window, away from both windows
  ASSERT_TRUE(other.has_focus());

  XObserver obs;
  keyboard->press(Key::named("f6"));
  keyboard->release(Key::named("f6"));
  ASSERT_TRUE(obs.wait_for(
      [](const XObserver::Events& ev) {
        return count_if(ev, ObservedEvent::Kind::ButtonDown, 1) >= 4;
      },
      3s))
      << describe(obs.buttons());
  // Clicks come at the interval, not in a burst.
  std::vector<std::chrono::steady_clock::time_point> downs;
  for (const auto& e : obs.buttons())
    if (e.kind == ObservedEvent::Kind::ButtonDown) downs.push_back(e.at);
  EXPECT_GE(downs.back() - downs.front(), 3 * 60ms);

  keyboard->press(Key::named("f6"));
  keyboard->release(Key::named("f6"));
  std::this_thread::sleep_for(250ms);  // a click in flight may still land
  obs.clear();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(count_if(obs.events(), ObservedEvent::Kind::ButtonDown), 0u) << describe(obs.buttons());
  EXPECT_TRUE(other.has_focus());
}

// With the default settings (a left click every millisecond) the run
// clicks on the run button that started it; those presses come from the
// XTEST device and must not stop the run.
TEST(CorvaltE2E, AClickRunStartedFromTheButtonKeepsClicking) {
  ChildHome home;
  const std::string display = std::getenv("DISPLAY");
  Corvalt corvalt(display, home);
  WindowFinder wm(display);
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << corvalt.err();
  std::this_thread::sleep_for(300ms);

  auto in = input();
  auto mouse = in->create_mouse();
  const auto [wx, wy] = wm.origin(*window);
  mouse->set_position(wx + kRunButtonX, wy + kRunButtonY);
  std::this_thread::sleep_for(50ms);
  XObserver obs;
  mouse->click(MouseButton::Left);
  auto downs = [&] { return count_if(obs.events(), ObservedEvent::Kind::ButtonDown, 1); };
  ASSERT_TRUE(obs.wait_for(
      [&](const XObserver::Events& ev) {
        return count_if(ev, ObservedEvent::Kind::ButtonDown, 1) >= 20;
      },
      3s));
  std::this_thread::sleep_for(500ms);
  const std::size_t before = downs();
  std::this_thread::sleep_for(500ms);
  EXPECT_GE(downs(), before + 20) << "the run stopped itself";

  auto keyboard = in->create_keyboard();
  keyboard->press(Key::named("f6"));
  keyboard->release(Key::named("f6"));
  // The stop may wait behind the presses already queued.
  bool stopped = false;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!stopped && std::chrono::steady_clock::now() < until) {
    obs.clear();
    std::this_thread::sleep_for(300ms);
    stopped = count_if(obs.events(), ObservedEvent::Kind::ButtonDown) == 0;
  }
  EXPECT_TRUE(stopped) << "the hotkey stops it";
  wm.request_close(*window);
  EXPECT_EQ(corvalt.wait_exit(), 0) << corvalt.err();
}

TEST(CorvaltE2E, NoXtestSaysSoInAMessageAndEndsWithStatusOne) {
  PrivateXvfb no_xtest;
  std::string error;
  ASSERT_TRUE(no_xtest.start("-extension XTEST", &error)) << error;
  ChildHome home;
  Corvalt corvalt(no_xtest.display(), home);
  WindowFinder wm(no_xtest.display());
  const auto message = wm.wait_for("Corvalt cannot start");
  ASSERT_TRUE(message) << corvalt.err();
  EXPECT_FALSE(wm.wait_for("Corvalt", 200ms));
  EXPECT_TRUE(corvalt.running());  // until the message is dismissed
  wm.request_close(*message);
  EXPECT_EQ(corvalt.wait_exit(), 1);
  EXPECT_NE(corvalt.err().find("Corvalt: cannot synthesise input: "), std::string::npos)
      << corvalt.err();
  EXPECT_EQ(corvalt.out(), "");
  EXPECT_FALSE(fs::exists(home.settings()));
}

}  // namespace
}  // namespace corvalt::test
