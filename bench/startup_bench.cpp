// Start-up benchmark on a private Xvfb (or --display :N): the time from
// starting a process until its top-level window is mapped and painted, and
// its resident memory (VmRSS) at that moment, for the real corvalt binary and
// for a bare Qt window of the same width (bench_bare_window). Every run
// starts from a fresh temporary HOME; runs alternate between the two programs
// so that load from elsewhere on the machine falls on both alike, after one
// warm-up run of each that is not counted (it pays for the cold file cache).
//
// Nothing is added to the program: "painted" is seen from outside, as the
// moment most of a one-pixel column through the middle of the mapped window
// no longer shows what the screen showed there before the process started
// (Qt flushes a window's first frame in one go).
//
//   build/bench/bench_startup [--runs 10] [--display :N] [--corvalt PATH] [--bare PATH]
//                             [--compare PATH]
// --compare adds a second corvalt binary (another build of the program) to
// the same alternation, for telling a change's effect from the machine's
// drift between runs.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proc_stats.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A window may go away between finding it and reading it; that is not an error here.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

struct Program {
  std::string label;
  std::string path;
  std::string title;  // of its top-level window
  std::string arg;    // one argument, or none
};

struct Sample {
  double mapped_ms = 0;
  double painted_ms = 0;
  double rss_mib = 0;
  std::optional<double> self_reported_ms;  // the bare window's own paintEvent
};

double vm_rss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      long kib = 0;
      fields >> kib;
      return kib / 1024.0;
    }
  }
  return 0;
}

std::optional<Window> find_top_level(Display* dpy, const std::string& title) {
  Window root_ret = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return {};
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    // Qt's hidden client-leader window carries the application's name too.
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state == IsUnmapped) continue;
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

class StartupBench {
 public:
  explicit StartupBench(Display* dpy, std::string display)
      : dpy_(dpy), display_(std::move(display)) {}

  std::optional<Sample> run(const Program& program) {
    // What the screen shows before the process starts, to tell its paint from.
    const Window root = DefaultRootWindow(dpy_);
    XWindowAttributes ra{};
    XGetWindowAttributes(dpy_, root, &ra);
    const ImagePtr before(XGetImage(dpy_, root, 0, 0, ra.width, ra.height, AllPlanes, ZPixmap));
    if (!before) return std::nullopt;

    // A fresh HOME, with the private XDG_RUNTIME_DIR a session would have.
    const corvalt::test::TempDir home("corvalt-startup");
    fs::create_directory(home.path() / "runtime");
    fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    const long long start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("HOME", home.path().c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home.path() / "runtime").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      if (!freopen((home.path() / "stdout.txt").c_str(), "w", stdout) ||
          !freopen((home.path() / "stderr.txt").c_str(), "w", stderr))
        _exit(126);
      if (program.arg.empty())
        execl(program.path.c_str(), program.path.c_str(), static_cast<char*>(nullptr));
      else
        execl(program.path.c_str(), program.path.c_str(), program.arg.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return std::nullopt;

    Sample s;
    std::optional<Window> window;
    bool mapped = false, painted = false;
    while (!painted && Clock::now() - start < 20s) {
      if (!window) window = find_top_level(dpy_, program.title);
      if (window) {
        XWindowAttributes wa{};
        if (XGetWindowAttributes(dpy_, *window, &wa) && wa.map_state == IsViewable) {
          if (!mapped) {
            mapped = true;
            s.mapped_ms = ms_between(start, Clock::now());
          }
          painted = column_changed(*window, wa, *before);
          if (painted) {
            s.painted_ms = ms_between(start, Clock::now());
            s.rss_mib = vm_rss_mib(pid);
          }
        }
      }
      if (!painted) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // it died before painting
        std::this_thread::sleep_for(500us);
      }
    }
    if (painted && idle_seconds_ > 0) measure_idle(program, pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The server drops the window when it notices the closed connection.
    const auto gone_by = Clock::now() + 3s;
    while (find_top_level(dpy_, program.title) && Clock::now() < gone_by)
      std::this_thread::sleep_for(2ms);

    if (!painted) {
      std::fprintf(stderr, "%s: no painted window within 20 s\n", program.label.c_str());
      return std::nullopt;
    }
    std::ifstream out(home.path() / "stdout.txt");
    for (std::string line; std::getline(out, line);) {
      long long ns = 0;
      if (std::sscanf(line.c_str(), "first paint %lld", &ns) == 1) {
        s.self_reported_ms = (ns - start_ns) / 1e6;
      }
    }
    return s;
  }

  int idle_seconds_ = 0;
  std::string idle_[2];  // corvalt, bare: the idle figure of the last run

 private:
  // The open window doing nothing: the whole process and the X server, as a
  // share of one core and in wake-ups a second.
  void measure_idle(const Program& program, pid_t pid) {
    std::this_thread::sleep_for(1s);
    idle_[program.title == "Corvalt" ? 0 : 1] =
        corvalt::bench::measure_idle(program.label.c_str(), "process", pid, -1,
                                     corvalt::bench::xvfb_pid(display_), idle_seconds_);
  }

  // Whether most of the window's middle column differs from the screen
  // before the process started.
  bool column_changed(Window w, const XWindowAttributes& wa, XImage& before) {
    if (wa.width <= 0 || wa.height <= 0) return false;
    const int cx = wa.width / 2;
    const ImagePtr column(XGetImage(dpy_, w, cx, 0, 1, wa.height, AllPlanes, ZPixmap));
    if (!column) return false;
    // A top-level window's parent is the root: its position is in root coordinates.
    const int rx = wa.x + wa.border_width + cx;
    int differing = 0, compared = 0;
    for (int y = 0; y < wa.height; ++y) {
      const int ry = wa.y + wa.border_width + y;
      if (rx < 0 || ry < 0 || rx >= before.width || ry >= before.height) continue;
      ++compared;
      if (XGetPixel(column.get(), 0, y) != XGetPixel(&before, rx, ry)) ++differing;
    }
    return compared > 0 && differing * 2 > compared;
  }

  Display* dpy_;
  std::string display_;
};

struct Summary {
  double median = 0;
  double worst = 0;
};

Summary summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

void usage() {
  std::fprintf(stderr,
               "usage: bench_startup [--runs N] [--idle-seconds N] [--display :N] [--corvalt PATH] "
               "[--bare PATH] [--compare PATH]\n");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10, idle_seconds = 0;
  std::string display;
  Program corvalt{"corvalt", CORVALT_BINARY, "Corvalt", ""};
  Program bare{"bare Qt window", BARE_WINDOW_BINARY, "Bare", ""};
  Program text{"Qt text window", BARE_WINDOW_BINARY, "Text", "--text"};
  Program compared{"compared", "", "Corvalt", ""};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    if (a == "--runs")
      runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--idle-seconds")
      idle_seconds = std::max(0, std::atoi(argv[++i]));
    else if (a == "--display")
      display = argv[++i];
    else if (a == "--corvalt")
      corvalt.path = argv[++i];
    else if (a == "--bare")
      bare.path = text.path = argv[++i];
    else if (a == "--compare")
      compared.path = argv[++i];
    else {
      usage();
      return 2;
    }
  }

  corvalt::test::PrivateXvfb xvfb;
  if (display.empty()) {
    std::string error;
    if (!xvfb.start("", &error)) {
      std::fprintf(stderr, "cannot start Xvfb: %s\n", error.c_str());
      return 1;
    }
    display = xvfb.display();
  }
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) {
    std::fprintf(stderr, "cannot open display %s\n", display.c_str());
    return 1;
  }
  XSetErrorHandler(ignore_x_error);

  StartupBench bench(dpy, display);
  const Program* programs[] = {&corvalt, &bare, &text, &compared};
  const int program_count = compared.path.empty() ? 3 : 4;
  std::vector<Sample> samples[4];
  for (int round = -1; round < runs; ++round) {
    for (int p = 0; p < program_count; ++p) {
      auto s = bench.run(*programs[p]);
      if (!s) {
        XCloseDisplay(dpy);
        return 1;
      }
      if (round >= 0) samples[p].push_back(*s);
    }
  }
  if (idle_seconds > 0) {
    // One more run of each, left open and idle.
    bench.idle_seconds_ = idle_seconds;
    bench.run(corvalt);
    bench.run(bare);
  }
  XCloseDisplay(dpy);

  std::printf("start-up to the first painted window on Xvfb %s, %d runs each (after one warm-up)\n",
              display.c_str(), runs);
  std::printf("%-16s %22s %22s %22s\n", "", "mapped ms", "first paint ms", "VmRSS MiB");
  std::printf("%-16s %11s %10s %11s %10s %11s %10s\n", "", "median", "worst", "median", "worst",
              "median", "worst");
  Summary painted[4], rss[4], mapped[4];
  for (int p = 0; p < program_count; ++p) {
    std::vector<double> m, t, r, own;
    for (const auto& s : samples[p]) {
      m.push_back(s.mapped_ms);
      t.push_back(s.painted_ms);
      r.push_back(s.rss_mib);
      if (s.self_reported_ms) own.push_back(*s.self_reported_ms);
    }
    mapped[p] = summarise(m);
    painted[p] = summarise(t);
    rss[p] = summarise(r);
    std::printf("%-16s %11.1f %10.1f %11.1f %10.1f %11.1f %10.1f\n", programs[p]->label.c_str(),
                mapped[p].median, mapped[p].worst, painted[p].median, painted[p].worst,
                rss[p].median, rss[p].worst);
    if (!own.empty()) {
      const Summary o = summarise(own);
      std::printf("%-16s (its own paintEvent ran at %.1f ms median, %.1f ms worst)\n", "", o.median,
                  o.worst);
    }
  }
  std::printf("corvalt / bare: first paint %.2fx, VmRSS %.2fx (a window that draws no text)\n",
              painted[0].median / painted[1].median, rss[0].median / rss[1].median);
  std::printf(
      "corvalt / text: map %.2fx, first paint %.2fx, VmRSS %.2fx (goal: within 1.3x, 1.3x)\n",
      mapped[0].median / mapped[2].median, painted[0].median / painted[2].median,
      rss[0].median / rss[2].median);
  if (program_count == 4)
    std::printf("compared / text: map %.2fx, first paint %.2fx, VmRSS %.2fx\n",
                mapped[3].median / mapped[2].median, painted[3].median / painted[2].median,
                rss[3].median / rss[2].median);
  corvalt::bench::table_row("start-up to first paint against a Qt window with text (median)",
                            corvalt::bench::fmt("%.1f ms (%.2fx)", painted[0].median,
                                                painted[0].median / painted[2].median),
                            corvalt::bench::fmt("Qt text window %.1f ms", painted[2].median),
                            "within 1.3x");
  corvalt::bench::table_row(
      "VmRSS at first paint against a Qt window with text (median)",
      corvalt::bench::fmt("%.1f MiB (%.2fx)", rss[0].median, rss[0].median / rss[2].median),
      corvalt::bench::fmt("Qt text window %.1f MiB", rss[2].median), "within 1.3x");
  if (idle_seconds > 0)
    corvalt::bench::table_row("idle window with the hotkey listener: process + X server",
                              bench.idle_[0], "bare Qt window: " + bench.idle_[1],
                              "< 0.1 % of a core, a few wake-ups/s");
  return 0;
}
