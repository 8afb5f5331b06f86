// The real corvalt binary as a desktop program: its command line, its
// start-up messages, one instance per user and display, the signals of a
// session's end and the names and icon its window shows the desktop.
#include <gtest/gtest.h>
#include <signal.h>

#include <QLibraryInfo>
#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "input/x11/x11_input_service.h"
#include "model/instance_command.h"
#include "support/corvalt_child.h"
#include "support/x_focus_window.h"
#include "support/xvfb.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvalt::test {
namespace {

std::string display() {
  return std::getenv("DISPLAY");
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Members of a settings file whose text is in the program's JSON layout.
std::vector<std::string> member_names(const std::string& json) {
  std::vector<std::string> names;
  for (const auto& line : lines_of(json))
    if (line.rfind("  \"", 0) == 0) names.push_back(line.substr(3, line.find('"', 3) - 3));
  return names;
}

TEST(DesktopE2E, CommandLineIsAnsweredWithoutAWindow) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out_has;  // empty: nothing on standard output
    std::string err_starts;            // empty: nothing on standard error
  };
  const std::vector<Case> cases = {
      {{"--help"},
       0,
       {"Usage: corvalt [--input x11|wayland|gnome|kde] [--help | --version | --toggle | --start | "
        "--stop | --play NAME | --status]",
        "--input x11|wayland|gnome|kde", "Start/stop hotkey: Ctrl  +  F8\n",
        "/.corvalt/settings.json", "/.corvalt/macros/", "SIGTERM", "--toggle", "--play NAME",
        "Exit status:\n", "  3  a command found no Corvalt"},
       ""},
      {{"-h"}, 0, {"Usage: corvalt"}, ""},
      {{"--version"}, 0, {std::string("Corvalt ") + CORVALT_VERSION_TEXT + "\n"}, ""},
      {{"--bogus"}, 2, {}, "corvalt: unknown option '--bogus'\nUsage: corvalt"},
      {{"settings.json"}, 2, {}, "corvalt: unexpected argument 'settings.json'\nUsage: corvalt"},
      {{"--help", "--version"}, 2, {}, "corvalt: too many arguments\nUsage: corvalt"},
      {{"--play", std::string(kMaxSentMacroName + 1, 'x')},
       2,
       {},
       "corvalt: '--play' takes macro names of up to 1018 bytes; choose a longer one in the "
       "window\nUsage: corvalt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // The hotkey shown is the one in the settings file, which stays as it is.
    const std::string settings = R"({"hotkey": ["ctrl", "f8"]})";
    ChildHome home(settings);
    // With a display: the answer must not depend on its absence.
    Corvalt corvalt(display(), home, {.args = c.args});
    EXPECT_EQ(corvalt.wait_exit(), c.status) << corvalt.err();
    for (const auto& part : c.out_has) EXPECT_TRUE(contains(corvalt.out(), part)) << corvalt.out();
    if (c.out_has.empty()) {
      EXPECT_EQ(corvalt.out(), "");
    }
    if (c.err_starts.empty()) {
      EXPECT_EQ(corvalt.err(), "");
    } else {
      EXPECT_EQ(corvalt.err().rfind(c.err_starts, 0), 0u) << corvalt.err();
    }
    EXPECT_EQ(read_file(home.settings()), settings);
    EXPECT_TRUE(WindowFinder(display()).all("Corvalt").empty());
  }
  // The exact words of --help's path lines: the child's own home.
  ChildHome home;
  Corvalt help(display(), home, {.args = {"--help"}});
  ASSERT_EQ(help.wait_exit(), 0);
  EXPECT_TRUE(contains(help.out(), "  " + home.settings().string() + "\n")) << help.out();
}

TEST(DesktopE2E, WithoutAUsableDisplayOneLineSaysAnX11SessionIsNeeded) {
  struct Case {
    std::string display;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "Corvalt: no X display is set (DISPLAY is empty); Corvalt needs an X11 session.\n"},
      {":4242", "Corvalt: cannot open the X display \":4242\"; Corvalt needs an X11 session.\n"},
      // The server is there, the screen is not.
      {display() + ".7", "Corvalt: cannot open the X display \"" + display() +
                             ".7\"; Corvalt needs an X11 session.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    ChildHome home;
    Corvalt corvalt(c.display, home);
    EXPECT_EQ(corvalt.wait_exit(), 1);
    EXPECT_EQ(corvalt.err(), c.message);
    EXPECT_EQ(corvalt.out(), "");
    EXPECT_FALSE(fs::exists(home.settings()));
  }
}

// The automatic choice tries every backend that suits the session, the next
// when one cannot start; a forced one is tried alone. When none can, the one
// line names each tried, with its reason.
TEST(DesktopE2E, WhenNoBackendStartsTheLineNamesEachTried) {
  const std::string no_wayland = "corvalt-no-such-display";
  const std::string wayland_failed =
      "cannot use Wayland input: cannot connect to the Wayland display \"" + no_wayland + "\"";
  const std::string no_x = "no X display is set (DISPLAY is empty)";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{},
       {{"WAYLAND_DISPLAY", no_wayland}, {"XDG_CURRENT_DESKTOP", ""}},
       "Corvalt: " + wayland_failed + "; " + no_x +
           "; Corvalt needs a Wayland compositor with virtual input devices or an X11 session.\n"},
      {{},
       {{"WAYLAND_DISPLAY", no_wayland}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       "Corvalt: cannot use GNOME input: cannot connect to the Wayland display \"" + no_wayland +
           "\"; " + wayland_failed + "; " + no_x +
           "; Corvalt needs GNOME's remote desktop, a Wayland compositor with virtual input "
           "devices or an X11 session.\n"},
      {{"--input", "x11"},
       {{"WAYLAND_DISPLAY", no_wayland}, {"XDG_CURRENT_DESKTOP", ""}},
       "Corvalt: " + no_x + "; Corvalt needs an X11 session.\n"},
      {{"--input=wayland"},
       {{"XDG_CURRENT_DESKTOP", ""}},
       "Corvalt: cannot use Wayland input: no Wayland display is set (WAYLAND_DISPLAY is "
       "empty); Corvalt needs a Wayland compositor with virtual input devices.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.back().second + (c.args.empty() ? "" : " " + c.args.back()));
    ChildHome home;
    Corvalt corvalt("", home, {.args = c.args, .env = c.env});
    EXPECT_EQ(corvalt.wait_exit(10s), 1);
    EXPECT_EQ(corvalt.err(), c.message);
    EXPECT_EQ(corvalt.out(), "");
  }
}

// --help names every backend --input takes, and calls the hotkey global
// only where the backend that would be used hears every application.
TEST(DesktopE2E, HelpNamesTheBackendsAndWhetherTheHotkeyIsGlobal) {
  const std::string global = "  Global: it works while other applications have the focus.";
  const std::string not_global = "  Not global here:";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool is_global;
  };
  const std::vector<Case> cases = {
      {{"--help"}, {}, true},
      {{"--help"}, {{"WAYLAND_DISPLAY", "wayland-1"}}, false},
      {{"--help"}, {{"XDG_SESSION_TYPE", "wayland"}}, false},
      // X11 input in a Wayland session hears only XWayland applications.
      {{"--input", "x11", "--help"}, {{"WAYLAND_DISPLAY", "wayland-1"}}, false},
      {{"--input", "wayland", "--help"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.env.empty() ? "" : " " + c.env.front().first));
    ChildHome home;
    Corvalt corvalt(display(), home, {.args = c.args, .env = c.env});
    EXPECT_EQ(corvalt.wait_exit(), 0) << corvalt.err();
    const std::string out = corvalt.out();
    EXPECT_EQ(contains(out, global), c.is_global) << out;
    EXPECT_EQ(contains(out, not_global), !c.is_global) << out;
    for (const char* name : {"x11", "wayland", "gnome", "kde"})
      EXPECT_TRUE(contains(out, "\n                   " + std::string(name) + " ")) << out;
  }
}

TEST(DesktopE2E, WithoutTheXcbPluginOneLineNamesTheMissingDependency) {
  // The plugin folder is hidden behind an empty one in a mount namespace of
  // the child's own.
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no mount namespaces here (unshare -m)";
  const std::string plugins =
      QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
  ChildHome home;
  fs::create_directories(home.dir / "empty");
  Corvalt corvalt(display(), home,
                  {.wrapper = {"unshare", "-m", "sh", "-c",
                               "mount --bind '" + (home.dir / "empty").string() + "' '" + plugins +
                                   "' && exec \"$0\" \"$@\""}});
  EXPECT_EQ(corvalt.wait_exit(), 1) << corvalt.err();
  const auto out = lines_of(corvalt.out());
  ASSERT_EQ(out.size(), 1u) << corvalt.out() << corvalt.err();
  EXPECT_EQ(out[0].rfind("Missing dependency. ", 0), 0u) << out[0];
  EXPECT_TRUE(contains(out[0], "\"xcb\"")) << out[0];
  EXPECT_EQ(corvalt.err(), "");
  EXPECT_TRUE(WindowFinder(display()).all("Corvalt").empty());
}

TEST(DesktopE2E, WaylandSessionStartsOnXWithOneNote) {
  const std::string wayland_note =
      "Corvalt: this is a Wayland session; Corvalt's clicks, keys and hotkey reach only X11 "
      "(XWayland) applications.";
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string note;  // empty: nothing on standard error
  };
  const std::vector<Case> cases = {
      {{{"XDG_SESSION_TYPE", "wayland"}}, wayland_note},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, wayland_note},
      {{{"QT_QPA_PLATFORM", "offscreen"}},
       "Corvalt: QT_QPA_PLATFORM=offscreen is not used; Corvalt's window runs on the X display "
       "(xcb), where its input goes."},
      {{{"XDG_SESSION_TYPE", "x11"}, {"QT_QPA_PLATFORM", "xcb"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front().first + "=" + c.env.front().second);
    ChildHome home;
    Corvalt corvalt(display(), home, {.env = c.env});
    WindowFinder wm(display());
    const auto window = wm.wait_for("Corvalt");
    ASSERT_TRUE(window) << corvalt.err();
    wm.request_close(*window);
    EXPECT_EQ(corvalt.wait_exit(), 0) << corvalt.err();
    if (c.note.empty())
      EXPECT_EQ(corvalt.err(), "");
    else
      EXPECT_EQ(lines_of(corvalt.err()), std::vector<std::string>{c.note});
    EXPECT_TRUE(fs::exists(home.settings()));
  }
}

// Whether `above` is stacked higher than `below` among the root's children.
bool stacked_above(Display* dpy, Window above, Window below) {
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n);
  int a = -1, b = -1;
  for (unsigned i = 0; i < n; ++i) {
    if (children[i] == above) a = static_cast<int>(i);
    if (children[i] == below) b = static_cast<int>(i);
  }
  if (children) XFree(children);
  return a > b && b >= 0;
}

Window focus_of(Display* dpy) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  return focus;
}

TEST(DesktopE2E, SecondStartBringsTheRunningWindowForwardAndExitsZero) {
  ChildHome home;
  Corvalt first(display(), home, {.name = "first"});
  WindowFinder wm(display());
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << first.err();
  std::this_thread::sleep_for(300ms);

  XFocusWindow other(display(), 1000, 900);  // over the window, with the focus
  ASSERT_TRUE(stacked_above(wm.dpy(), other.window(), *window));

  Corvalt second(display(), home, {.name = "second"});
  EXPECT_EQ(second.wait_exit(10s), 0) << second.err();
  EXPECT_EQ(second.err(),
            "Corvalt is already running on this display; its window was brought to the front.\n");
  EXPECT_TRUE(first.running());
  EXPECT_EQ(wm.all("Corvalt").size(), 1u);

  const auto end = std::chrono::steady_clock::now() + 3s;
  while (!(stacked_above(wm.dpy(), *window, other.window()) && focus_of(wm.dpy()) == *window) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(stacked_above(wm.dpy(), *window, other.window()));
  EXPECT_EQ(focus_of(wm.dpy()), *window);

  // Another display is another desktop: it gets a Corvalt of its own.
  const std::string main_display = display();
  PrivateXvfb second_server;
  std::string error;
  ASSERT_TRUE(second_server.start("", &error)) << error;
  setenv("DISPLAY", main_display.c_str(), 1);
  Corvalt elsewhere(second_server.display(), home, {.name = "elsewhere"});
  WindowFinder wm2(second_server.display());
  const auto window2 = wm2.wait_for("Corvalt");
  ASSERT_TRUE(window2) << elsewhere.err();
  wm2.request_close(*window2);
  EXPECT_EQ(elsewhere.wait_exit(), 0) << elsewhere.err();

  wm.request_close(*window);
  EXPECT_EQ(first.wait_exit(), 0) << first.err();
}

// A frozen first instance (stopped, or hung): the second start cannot hand
// over, and one started from a menu must not vanish without a word.
TEST(DesktopE2E, ASecondStartThatGetsNoAnswerSaysSoInAWindowAndFails) {
  ChildHome home;
  Corvalt first(display(), home, {.name = "first"});
  WindowFinder wm(display());
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << first.err();
  // Frozen once it is idle, as a window that stops answering later would
  // be: stopped while still starting up it might hold what a second start
  // waits for before it asks (a shared cache's lock, say).
  {
    Corvalt status(display(), home, {.args = {"--status"}, .name = "status"});
    ASSERT_EQ(status.wait_exit(10s), 0) << status.err();
  }
  std::this_thread::sleep_for(300ms);
  first.send(SIGSTOP);

  Corvalt second(display(), home, {.name = "second"});
  const bool boxed = wm.wait_for("Corvalt does not answer", 15s).has_value();
  const bool second_running = second.running();
  first.send(SIGCONT);
  ASSERT_TRUE(boxed) << "second start " << (second_running ? "still running" : "ended") << ": "
                     << second.err();
  second.send(SIGTERM);
  EXPECT_EQ(second.wait_exit(5s), 1) << second.err();
  EXPECT_EQ(second.err(), "Corvalt is already running on this display, but did not answer.\n");
  EXPECT_EQ(wm.all("Corvalt").size(), 1u);

  wm.request_close(*window);
  EXPECT_EQ(first.wait_exit(), 0) << first.err();
}

TEST(DesktopE2E, ACrashedFirstInstanceDoesNotBlockTheNextStart) {
  ChildHome home;
  {
    Corvalt crashed(display(), home, {.name = "crashed"});
    ASSERT_TRUE(WindowFinder(display()).wait_for("Corvalt")) << crashed.err();
    crashed.send(SIGKILL);
    ASSERT_EQ(crashed.wait_exit(), 128 + SIGKILL);
  }
  std::vector<fs::path> left;  // the socket it could not remove
  for (const auto& e : fs::directory_iterator(home.runtime()))
    if (e.path().extension() == ".socket") left.push_back(e.path());
  ASSERT_FALSE(left.empty());

  WindowFinder wm(display());
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (!wm.all("Corvalt").empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);

  Corvalt next(display(), home, {.name = "next"});
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << next.err();
  EXPECT_EQ(next.err(), "");
  // And it answers for the display now.
  Corvalt third(display(), home, {.name = "third"});
  EXPECT_EQ(third.wait_exit(10s), 0) << third.err();
  EXPECT_TRUE(next.running());
  wm.request_close(*window);
  EXPECT_EQ(next.wait_exit(), 0);
}

TEST(DesktopE2E, TwoSimultaneousStartsOpenOneWindow) {
  ChildHome home;
  Corvalt a(display(), home, {.name = "a"});
  Corvalt b(display(), home, {.name = "b"});
  WindowFinder wm(display());
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << a.err() << b.err();
  // One of the two leaves with status 0, the other keeps the window.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (a.running() && b.running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(a.running(), b.running());
  Corvalt& left = a.running() ? b : a;
  EXPECT_EQ(left.wait_exit(), 0) << left.err();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(wm.all("Corvalt").size(), 1u);
  wm.request_close(*window);
}

// Viewable override-redirect windows: open menus.
std::size_t open_popups(Display* dpy) {
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  std::size_t popups = 0;
  XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n);
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
        attrs.override_redirect)
      ++popups;
  }
  if (children) XFree(children);
  return popups;
}

// Where the mouse-button menu ("left") of the action card is in the window.
constexpr int kButtonMenuX = 241, kButtonMenuY = 233;

TEST(DesktopE2E, TerminationSignalsCloseTheWindowAndWriteTheSettings) {
  std::string error;
  const auto input = open_x11_input_service(nullptr, &error);
  ASSERT_TRUE(input) << error;
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // A member that no field names is dropped when the settings are written,
    // so the file's text shows that the close path ran.
    ChildHome home(R"({"no_such_field": 1, "repeat_mode": "fixed", "repeat_count": 7,
                       "interval_ms": 40, "interval_ms_click": 40, "hotkey": ["f6"]})");
    Corvalt corvalt(display(), home);
    WindowFinder wm(display());
    const auto window = wm.wait_for("Corvalt");
    ASSERT_TRUE(window) << corvalt.err();
    std::this_thread::sleep_for(300ms);
    if (signal_number == SIGTERM) {
      // An open menu runs an event loop of its own; the signal still closes.
      const auto [wx, wy] = wm.origin(*window);
      auto mouse = input->create_mouse();
      mouse->set_position(wx + kButtonMenuX, wy + kButtonMenuY);
      std::this_thread::sleep_for(50ms);
      mouse->click(MouseButton::Left);
      const auto end = std::chrono::steady_clock::now() + 3s;
      while (open_popups(wm.dpy()) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
      ASSERT_EQ(open_popups(wm.dpy()), 1u);
    }

    corvalt.send(signal_number);
    EXPECT_EQ(corvalt.wait_exit(10s), 0) << corvalt.err();
    const std::string saved = read_file(home.settings());
    const auto names = member_names(saved);
    EXPECT_EQ(names.size(), 23u) << saved;
    EXPECT_EQ(names.front(), "theme");
    EXPECT_FALSE(contains(saved, "no_such_field")) << saved;
    EXPECT_TRUE(contains(saved, "\"repeat_count\": 7")) << saved;
    EXPECT_TRUE(contains(saved, "\"interval_ms_click\": 40")) << saved;
    // Written through a temporary file that is gone again.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(home.dir / ".corvalt"))
      files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"settings.json"});
    EXPECT_EQ(corvalt.err(), "");
  }
}

// Whether the process has a handler of its own for the signal (SigCgt).
bool catches(pid_t pid, int signal_number) {
  for (const auto& line : lines_of(read_file("/proc/" + std::to_string(pid) + "/status")))
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1u;
  return false;
}

TEST(DesktopE2E, ASignalDuringStartUpClosesOnceTheWindowIsUp) {
  ChildHome home(R"({"no_such_field": 1})");
  Corvalt corvalt(display(), home);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!catches(corvalt.pid(), SIGTERM) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(catches(corvalt.pid(), SIGTERM));
  corvalt.send(SIGTERM);  // most likely while the window is being built
  EXPECT_EQ(corvalt.wait_exit(10s), 0) << corvalt.err();
  const std::string saved = read_file(home.settings());
  EXPECT_EQ(member_names(saved).size(), 23u) << saved;
}

// On an X server without XTEST a box says why Corvalt cannot start. Started
// from a menu nobody may be there to close it: the session's end (SIGTERM)
// or Ctrl+C in a terminal closes it, and the program ends with status 1.
TEST(DesktopE2E, TheCannotStartBoxClosesOnATerminationSignal) {
  const std::string main_display = display();
  PrivateXvfb bare;
  std::string error;
  ASSERT_TRUE(bare.start("-extension XTEST", &error)) << error;
  setenv("DISPLAY", main_display.c_str(), 1);
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    ChildHome home;
    Corvalt corvalt(bare.display(), home);
    WindowFinder finder(bare.display());
    ASSERT_TRUE(finder.wait_for("Corvalt cannot start")) << corvalt.err();
    corvalt.send(signal_number);
    EXPECT_EQ(corvalt.wait_exit(5s), 1) << corvalt.err();
    EXPECT_TRUE(contains(corvalt.err(), "Corvalt: cannot synthesise input: ")) << corvalt.err();
  }
}

// _NET_WM_ICON: width, height, then width * height ARGB pixels, repeated.
std::vector<std::pair<long, long>> icon_sizes(Display* dpy, Window w, bool* opaque_pixels) {
  std::vector<std::pair<long, long>> sizes;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 24, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
      !data)
    return sizes;
  const auto* v = reinterpret_cast<const long*>(data);
  *opaque_pixels = false;
  for (unsigned long i = 0; i + 2 <= count;) {
    const long width = v[i], height = v[i + 1];
    sizes.emplace_back(width, height);
    for (long p = 0; p < width * height && i + 2 + p < count; ++p)
      if (((static_cast<unsigned long>(v[i + 2 + p]) >> 24) & 0xff) == 0xff) *opaque_pixels = true;
    i += 2 + static_cast<unsigned long>(width * height);
  }
  XFree(data);
  return sizes;
}

TEST(DesktopE2E, WindowCarriesTheLauncherClassAndTheIcon) {
  ChildHome home;
  Corvalt corvalt(display(), home);
  WindowFinder wm(display());
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << corvalt.err();

  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(wm.dpy(), *window, &hint));
  const std::string instance = hint.res_name, klass = hint.res_class;
  XFree(hint.res_name);
  XFree(hint.res_class);
  EXPECT_EQ(instance, "corvalt");
  EXPECT_EQ(klass, "Corvalt");
  // The launcher that docks match it with (its Exec is filled in at install).
  const fs::path desktop_file =
      fs::path(CORVALT_SOURCE_ROOT) / "assets" / (instance + ".desktop.in");
  ASSERT_TRUE(fs::exists(desktop_file));
  EXPECT_TRUE(contains(read_file(desktop_file), "\nStartupWMClass=" + klass + "\n"));
  EXPECT_TRUE(contains(read_file(desktop_file), "\nIcon=" + instance + "\n"));

  // The icon follows the window's first frame.
  bool opaque = false;
  std::vector<std::pair<long, long>> sizes;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while ((sizes = icon_sizes(wm.dpy(), *window, &opaque)).empty() &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  for (const long s : {16L, 24L, 32L, 48L, 64L})
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), std::pair{s, s}), sizes.end()) << s;
  EXPECT_TRUE(opaque);
  wm.request_close(*window);
  EXPECT_EQ(corvalt.wait_exit(), 0);
}

}  // namespace
}  // namespace corvalt::test
