// Commands to the running instance: the time from spawning `corvalt --toggle`
// to the first click the run synthesises, and from spawning `corvalt --stop`
// to the last click of the run, on a private Xvfb (medians; goals under 30 ms
// and under 5 ms, the client's own start included). The reference is the
// spawn and exit of /bin/true in the same run: what any command costs before
// it can say anything.
//
// Both ends are the X server's own times (milliseconds): the server's time
// just before each spawn, and the time the server gave each click. A RECORD
// observer may get the clicks late (the server hands recorded events over
// in batches), so the time it reads them says nothing about when they
// happened.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_display.h"
#include "support/x_observer.h"
#include "support/xvfb.h"

extern char** environ;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace test = corvalt::test;
namespace bench = corvalt::bench;

namespace {

// Milliseconds with their fraction.
double ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(d).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool is_click(const test::ObservedEvent& e) {
  return e.kind == test::ObservedEvent::Kind::ButtonDown;
}

// The X server's time now: a property change on a window of our own comes
// back as an event that carries it.
class ServerClock {
 public:
  explicit ServerClock(Display* dpy) : dpy_(dpy) {
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attrs);
    atom_ = XInternAtom(dpy_, "CORVALT_BENCH_TIME", False);
  }
  Time now() {
    XChangeProperty(dpy_, window_, atom_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    XWindowEvent(dpy_, window_, PropertyChangeMask, &ev);
    return ev.xproperty.time;
  }

 private:
  Display* dpy_;
  Window window_;
  Atom atom_;
};

// Makes the observer read everything the server recorded so far: a pointer
// nudge of one pixel and back, waited for (events arrive in order).
bool flush_observer(Display* dpy, test::XObserver& observer) {
  const auto before = observer.motions().size();
  int x = 0, y = 0, wx, wy;
  unsigned mask;
  Window root, child;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x + 1, y, CurrentTime);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
  XSync(dpy, False);
  return observer.wait_for(
      [&](const test::XObserver::Events& events) {
        return static_cast<std::size_t>(
                   std::count_if(events.begin(), events.end(), [](const auto& e) {
                     return e.kind == test::ObservedEvent::Kind::Motion;
                   })) >= before + 2;
      },
      std::chrono::seconds(3));
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = bench::parse_runs_options(argc, argv);
  if (!options) return 2;
  XInitThreads();  // the observer's connections
  test::PrivateXvfb xvfb;
  if (!bench::use_display(xvfb, options->display)) return 1;
  const int runs = options->runs;

  // A home of its own: a click every 2 ms, for ever.
  const fs::path home = fs::temp_directory_path() / ("corvalt-bench-" + std::to_string(getpid()));
  fs::create_directories(home / ".corvalt");
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  std::ofstream(home / ".corvalt" / "settings.json")
      << R"({"action_type": "click", "interval_ms": 2, "interval_ms_click": 2,
             "repeat_mode": "infinite"})";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  const pid_t instance = spawn({CORVALT_BINARY});
  // Up once it answers a status.
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    up = wait_exit(spawn({CORVALT_BINARY, "--status"})) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up) {
    std::fprintf(stderr, "the instance did not come up\n");
    kill(instance, SIGKILL);
    return 1;
  }

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    kill(instance, SIGKILL);
    return 1;
  }
  ServerClock server(dpy);
  // Server times are whole milliseconds and wrap after 49 days: the
  // difference of two, as a signed number.
  auto since = [](std::uint32_t later, std::uint32_t earlier) {
    return static_cast<double>(static_cast<std::int32_t>(later - earlier));
  };

  std::vector<double> to_first, to_last, bare;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    wait_exit(spawn({"/bin/true"}));
    bare.push_back(ms(Clock::now() - t0));

    test::XObserver observer;
    const auto start = static_cast<std::uint32_t>(server.now());
    wait_exit(spawn({CORVALT_BINARY, "--toggle"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!flush_observer(dpy, observer))
      std::fprintf(stderr, "run %d: the observer fell behind\n", r);
    const auto events = observer.events();
    const auto first = std::find_if(events.begin(), events.end(), is_click);
    if (first == events.end()) {
      std::fprintf(stderr, "run %d: no click\n", r);
      wait_exit(spawn({CORVALT_BINARY, "--stop"}));
      continue;
    }
    to_first.push_back(since(first->server_time, start));

    const auto stop = static_cast<std::uint32_t>(server.now());
    wait_exit(spawn({CORVALT_BINARY, "--stop"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a late click would land
    if (!flush_observer(dpy, observer))
      std::fprintf(stderr, "run %d: the observer fell behind\n", r);
    double last = 0;
    int after = 0;
    for (const auto& e : observer.events())
      if (e.is_button() && since(e.server_time, stop) >= 0) {
        last = std::max(last, since(e.server_time, stop));
        ++after;
      }
    to_last.push_back(last);
    std::printf(
        "run %2d: toggle -> first click %.0f ms, stop -> last click %.0f ms (%d button "
        "events after the stop was spawned)\n",
        r, to_first.back(), to_last.back(), after);
  }
  XCloseDisplay(dpy);
  kill(instance, SIGTERM);
  wait_exit(instance);
  std::error_code ec;
  fs::remove_all(home, ec);

  std::printf("spawn of /bin/true (median of %d): %.2f ms\n", runs, median(bare));
  std::printf("corvalt --toggle -> first click (median of %zu): %.2f ms\n", to_first.size(),
              median(to_first));
  std::printf("corvalt --stop -> last click (median of %zu): %.2f ms\n", to_last.size(),
              median(to_last));
  std::printf(
      "TABLE|corvalt --toggle spawned -> first click (median)|%.1f ms|/bin/true spawned "
      "-> exited %.1f ms|< 30 ms\n",
      median(to_first), median(bare));
  std::printf(
      "TABLE|corvalt --stop spawned -> last click (median)|%.1f ms|/bin/true spawned -> "
      "exited %.1f ms|< 5 ms\n",
      median(to_last), median(bare));
  return 0;
}
