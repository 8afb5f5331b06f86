// The settings of two real instances sharing one home, each on a display of
// its own: a change reaches the file a moment after it is made, so that an
// instance that dies (its X server gone, a kill) keeps it, and an instance
// that closes later writes back only what it changed itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "input/x11/x11_input_service.h"
#include "support/corvalt_child.h"
#include "support/xvfb.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvalt::test {
namespace {

// Where the mouse-button menu ("left") of the action card is in the window.
constexpr int kButtonMenuX = 241, kButtonMenuY = 233;

// The open drop-down of a menu: the one viewable override-redirect window.
std::optional<XWindowAttributes> popup(Display* dpy) {
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n);
  std::optional<XWindowAttributes> found;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
        attrs.override_redirect)
      found = attrs;
  }
  if (children) XFree(children);
  return found;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool has(const fs::path& file, const std::string& part) {
  return read_file(file).find(part) != std::string::npos;
}

TEST(SettingsE2E, AChangeSurvivesAKillAndAnotherInstanceKeepsIt) {
  ChildHome home(R"({"repeat_count": 7})");
  const std::string display = std::getenv("DISPLAY");
  PrivateXvfb second;
  std::string error;
  ASSERT_TRUE(second.start("", &error)) << error;
  setenv("DISPLAY", display.c_str(), 1);

  // B, on its own display, changes nothing.
  Corvalt b(second.display(), home, {.name = "b"});
  ASSERT_TRUE(WindowFinder(second.display()).wait_for("Corvalt")) << b.err();

  Corvalt a(display, home, {.name = "a"});
  WindowFinder wm(display);
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << a.err();
  std::this_thread::sleep_for(300ms);  // first paint

  // A chooses the right mouse button: the middle of the menu's three.
  std::string service_error;
  const auto input = open_x11_input_service(display.c_str(), &service_error);
  ASSERT_TRUE(input) << service_error;
  auto mouse = input->create_mouse();
  const auto [wx, wy] = wm.origin(*window);
  mouse->set_position(wx + kButtonMenuX, wy + kButtonMenuY);
  std::this_thread::sleep_for(50ms);
  mouse->click(MouseButton::Left);
  std::optional<XWindowAttributes> menu;
  ASSERT_TRUE(wait_until([&] { return (menu = popup(wm.dpy())).has_value(); }, 3s));
  mouse->set_position(menu->x + menu->width / 2, menu->y + menu->height / 2);
  std::this_thread::sleep_for(50ms);
  mouse->click(MouseButton::Left);

  // Written a moment later, without a close.
  EXPECT_TRUE(wait_until([&] { return has(home.settings(), "\"mouse_button\": \"right\""); }, 10s))
      << read_file(home.settings());
  a.send(SIGKILL);
  a.wait_exit();
  EXPECT_TRUE(has(home.settings(), "\"mouse_button\": \"right\""));

  // B closes: it writes what it changed (nothing), not what it read.
  b.send(SIGTERM);
  EXPECT_EQ(b.wait_exit(10s), 0) << b.err();
  const std::string saved = read_file(home.settings());
  EXPECT_NE(saved.find("\"mouse_button\": \"right\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"repeat_count\": 7"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"action_delay_unit\": \"ms\""), std::string::npos) << saved;
  EXPECT_EQ(b.err(), "");
}

// After a fresh start and a close: the directory and the file are private,
// whatever the umask the session gave the program.
TEST(SettingsE2E, AFreshStartLeavesPrivateFiles) {
  ChildHome home;
  fs::remove_all(home.dir / ".corvalt");
  const std::string display = std::getenv("DISPLAY");
  Corvalt corvalt(display, home, {.wrapper = {"sh", "-c", "umask 000; exec \"$0\" \"$@\""}});
  WindowFinder wm(display);
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << corvalt.err();
  wm.request_close(*window);
  EXPECT_EQ(corvalt.wait_exit(), 0) << corvalt.err();
  EXPECT_EQ(fs::status(home.dir / ".corvalt").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(home.settings()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// A settings file its owner made read-only freezes the settings: the close
// leaves it as it is and says so once.
TEST(SettingsE2E, AReadOnlySettingsFileIsLeftAsItIsWithOneLine) {
  const std::string text = R"({"repeat_count": 7})";
  ChildHome home(text);
  fs::permissions(home.settings(), fs::perms::owner_read);
  const std::string display = std::getenv("DISPLAY");
  Corvalt corvalt(display, home);
  WindowFinder wm(display);
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << corvalt.err();
  wm.request_close(*window);
  EXPECT_EQ(corvalt.wait_exit(), 0) << corvalt.err();
  EXPECT_EQ(read_file(home.settings()), text);
  EXPECT_EQ(fs::status(home.settings()).permissions(), fs::perms::owner_read);
  const auto lines = lines_of(corvalt.err());
  ASSERT_EQ(lines.size(), 1u) << corvalt.err();
  EXPECT_NE(lines[0].find("read-only"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace corvalt::test
