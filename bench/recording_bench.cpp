// Recording against cnee (Xnee's recorder) on one reference sequence: pointer
// moves 10 px or more apart (most through XTEST, every tenth by warping, as
// xdotool and remote-desktop tools move the pointer), clicks and keys, played
// into a private Xvfb at fixed times. Both recorders record the same pass, each
// in a process of its own; each recording is then replayed (Corvalt's by exact
// playback, cnee's by `cnee --replay`) and what reaches the X server is
// compared with the reference by a RECORD observer, on the server's own
// timestamps: the per-event timing error (aligned at the first event), the
// drift at the last event, how many events come back at their place, and
// motions that move nothing. A second pass of 2,000 moves at 1,000/s measures
// each recorder's CPU time.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_display.h"
#include "engine/auto_action.h"
#include "input/hotkey_listener.h"
#include "input/macro_recorder.h"
#include "input/x11/x11_input_service.h"
#include "model/event_record.h"
#include "proc_stats.h"
#include "support/x_observer.h"
#include "support/xvfb.h"

extern char** environ;

using namespace corvalt;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ObservedEvent;
using test::XObserver;
using Kind = ObservedEvent::Kind;

namespace {

constexpr int kStartX = 640, kStartY = 500;

struct Step {
  Kind kind;
  int x = 0, y = 0;   // motions: where to
  unsigned code = 0;  // button number or keycode
  bool warp = false;
  double at_ms = 0;  // from the start of the pass
};

// Deterministic, so every run plays the same sequence.
struct Lcg {
  std::uint32_t s = 12345;
  int next(int lo, int hi) {
    s = s * 1664525u + 1013904223u;
    return lo + static_cast<int>((s >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  }
};

std::vector<Step> reference_sequence(Display* dpy, int events) {
  Lcg r;
  std::vector<Step> out;
  int x = kStartX, y = kStartY, moves = 0;
  double t = 0;
  const KeySym letters[] = {XK_a, XK_s, XK_d, XK_f, XK_j, XK_k, XK_l, XK_e};
  auto gap = [&] { t += r.next(12, 92); };
  while (static_cast<int>(out.size()) < events) {
    const int pick = r.next(0, 99);
    const int left = events - static_cast<int>(out.size());
    if (pick < 60 || left < 2) {
      auto step = [&](int v, int lo, int hi) {
        int d = r.next(10, 60) * (r.next(0, 1) ? 1 : -1);
        return std::clamp(v + d, lo, hi);
      };
      int nx = step(x, 100, 1100), ny = step(y, 100, 900);
      if (std::abs(nx - x) < 10 && std::abs(ny - y) < 10) nx = x + (x > 600 ? -30 : 30);
      x = nx, y = ny;
      out.push_back({Kind::Motion, x, y, 0, ++moves % 10 == 0, t});
    } else if (pick < 85) {
      const unsigned b = r.next(0, 3) == 0 ? 3 : 1;
      out.push_back({Kind::ButtonDown, x, y, b, false, t});
      t += r.next(40, 90);
      out.push_back({Kind::ButtonUp, x, y, b, false, t});
    } else {
      const unsigned k = XKeysymToKeycode(dpy, letters[r.next(0, 7)]);
      out.push_back({Kind::KeyDown, 0, 0, k, false, t});
      t += r.next(30, 80);
      out.push_back({Kind::KeyUp, 0, 0, k, false, t});
    }
    gap();
  }
  return out;
}

void play(Display* dpy, const std::vector<Step>& steps) {
  const auto start = Clock::now();
  for (const auto& s : steps) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double, std::milli>(s.at_ms)));
    switch (s.kind) {
      case Kind::Motion:
        if (s.warp)
          XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, s.x, s.y);
        else
          XTestFakeMotionEvent(dpy, DefaultScreen(dpy), s.x, s.y, CurrentTime);
        break;
      case Kind::ButtonDown:
      case Kind::ButtonUp:
        XTestFakeButtonEvent(dpy, s.code, s.kind == Kind::ButtonDown, CurrentTime);
        break;
      default:
        XTestFakeKeyEvent(dpy, s.code, s.kind == Kind::KeyDown, CurrentTime);
        break;
    }
    XFlush(dpy);
  }
  XSync(dpy, False);
}

void put_pointer(Display* dpy, int x, int y) {
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
  XSync(dpy, False);
}

// ---- Corvalt's recorder in a process of its own -------------------------

// Records until a line arrives on standard input, then writes the events,
// one a line: type delay x y button pressed key ("-" for an empty text).
int recorder_child(const char* out_path) {
  XInitThreads();
  std::string error;
  auto service = open_x11_input_service(nullptr, &error);
  if (!service) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  HotkeyListener hotkeys(*service);
  MacroRecorder recorder(*service);
  recorder.start(std::nullopt, 5);
  hotkeys.set_record_hooks([&](const Key& k) { recorder.on_key_press(k); },
                           [&](const Key& k) { recorder.on_key_release(k); });
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  hotkeys.set_record_hooks();
  const EventList events = recorder.stop();
  std::ofstream out(out_path);
  auto text = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  for (const auto& e : events) {
    const auto& f = e->fields();
    out << text(std::string(kind_word(f))) << ' ' << f.delay_ms << ' ' << f.x.value_or(0) << ' '
        << f.y.value_or(0) << ' ' << text(button_word(f)) << ' ' << f.pressed << ' ' << text(f.key)
        << '\n';
  }
  return 0;
}

EventList read_recording(const std::string& path) {
  EventList list;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    MacroEvent e;
    int pressed = 0;
    std::string kind, button;
    s >> kind >> e.delay_ms >> e.x >> e.y >> button >> pressed >> e.key;
    e.kind = parse_event_kind(kind);
    e.button = parse_mouse_button(button);
    if (e.key == "-") e.key.clear();
    e.pressed = pressed != 0;
    list.push_back(EventRecord::from_event(e));
  }
  return list;
}

struct Child {
  pid_t pid = -1;
  int to = -1;    // its standard input
  int from = -1;  // its standard output
};

// With `pipes`, the child's standard input and output are pipes to this
// process; without, its output goes nowhere (cnee's notices).
Child spawn(const std::vector<std::string>& args, bool pipes) {
  Child c;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!pipes) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  } else {
    if (pipe(in) != 0 || pipe(out) != 0) return c;
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (pipes) {
    close(in[0]);
    close(out[1]);
    c.to = in[1];
    c.from = out[0];
  }
  return c;
}

bool wait_ready(const Child& c) {
  char buf[16] = {};
  return c.pid > 0 && read(c.from, buf, sizeof buf - 1) > 0 && std::strncmp(buf, "ready", 5) == 0;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Both recorders, started and ready.
struct Recorders {
  Child corvalt, cnee;
  std::string corvalt_file, cnee_file;
  bool ok = false;
};

Recorders start_recorders(const char* self, const std::string& dir, const std::string& tag) {
  Recorders r;
  r.corvalt_file = dir + "/corvalt-" + tag + ".txt";
  r.cnee_file = dir + "/cnee-" + tag + ".xns";
  r.corvalt = spawn({self, "--recorder-child", r.corvalt_file}, true);
  r.cnee = spawn({"cnee", "--record", "--mouse", "--keyboard", "--time", "0", "-o", r.cnee_file,
                  "-e", dir + "/cnee-" + tag + ".err"},
                 false);
  if (!wait_ready(r.corvalt) || r.cnee.pid < 0) return r;
  // cnee says nothing when it is ready: its set-up is a few round trips.
  std::this_thread::sleep_for(1500ms);
  r.ok = true;
  return r;
}

void stop_recorders(Recorders& r) {
  if (r.corvalt.pid > 0) {
    [[maybe_unused]] auto n = write(r.corvalt.to, "stop\n", 5);
    close(r.corvalt.to);
    wait_exit(r.corvalt.pid);
    close(r.corvalt.from);
  }
  if (r.cnee.pid > 0) {
    kill(r.cnee.pid, SIGINT);
    wait_exit(r.cnee.pid);
  }
}

// CPU time of both recorders (ms) spent while `work` runs.
std::pair<double, double> cpu_during(const Recorders& r, const std::function<void()>& work) {
  const auto a0 = bench::process_usage(r.corvalt.pid), b0 = bench::process_usage(r.cnee.pid);
  work();
  // What the recorders still had to read.
  std::this_thread::sleep_for(300ms);
  const auto a1 = bench::process_usage(r.corvalt.pid), b1 = bench::process_usage(r.cnee.pid);
  return {(a1.cpu_ns - a0.cpu_ns) / 1e6, (b1.cpu_ns - b0.cpu_ns) / 1e6};
}

// ---- comparison -----------------------------------------------------------

struct Score {
  std::size_t seen = 0, at_place = 0, idle_motions = 0;
  double median = 0, p95 = 0, drift = 0;
  bool has_last = false;
};

bool same(const ObservedEvent& a, const ObservedEvent& b) {
  if (a.kind != b.kind) return false;
  if (a.is_key()) return a.keycode == b.keycode;
  if (a.is_button() && a.button != b.button) return false;
  return a.x == b.x && a.y == b.y;
}

Score compare(const XObserver::Events& ref, const XObserver::Events& raw) {
  Score s;
  XObserver::Events got;
  int px = kStartX, py = kStartY;
  for (const auto& e : raw) {
    if (e.kind == Kind::Motion) {
      if (e.x == px && e.y == py) {
        ++s.idle_motions;
        continue;
      }
      px = e.x, py = e.y;
    }
    got.push_back(e);
  }
  s.seen = got.size();
  std::vector<double> errors;
  for (std::size_t i = 0; i < std::min(ref.size(), got.size()); ++i) {
    if (!same(ref[i], got[i])) continue;
    ++s.at_place;
    const double want = static_cast<std::int32_t>(ref[i].server_time - ref[0].server_time);
    const double was = static_cast<std::int32_t>(got[i].server_time - got[0].server_time);
    errors.push_back(std::abs(was - want));
    if (i + 1 == ref.size()) {
      s.drift = was - want;
      s.has_last = true;
    }
  }
  if (!errors.empty()) {
    std::sort(errors.begin(), errors.end());
    s.median = errors[errors.size() / 2];
    s.p95 = errors[std::min(errors.size() - 1, errors.size() * 95 / 100)];
  }
  return s;
}

// The pointer starts where the reference starts; the observer sees nothing of that.
XObserver::Events observe(Display* dpy, std::size_t expected, const std::function<void()>& run) {
  test::XObserver observer;
  run();
  observer.wait_for([&](const auto& all) { return all.size() >= expected; }, 2s);
  // Late stragglers of a replay that sent more than the reference.
  std::this_thread::sleep_for(200ms);
  return observer.events();
}

void print_score(const char* who, int replay, const Score& s, std::size_t total) {
  std::printf(
      "%s replay %d: %zu events, %zu of %zu at their place; timing error median %.1f ms, p95 "
      "%.1f ms; drift at the end %s; %zu motions that move nothing\n",
      who, replay, s.seen, s.at_place, total, s.median, s.p95,
      s.has_last ? bench::fmt("%.1f ms", s.drift).c_str() : "(last event not at its place)",
      s.idle_motions);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && !std::strcmp(argv[1], "--recorder-child")) return recorder_child(argv[2]);
  XInitThreads();
  int events = 150, replays = 1, burst = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--events")) events = std::max(4, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--replays")) replays = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--burst")) burst = std::max(10, std::atoi(argv[i + 1]));
  }
  test::PrivateXvfb xvfb;
  if (!bench::use_display(xvfb)) return 1;
  char dir_template[] = "/tmp/corvalt-recbench-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  const auto steps = reference_sequence(dpy, events);
  std::printf("reference: %d events over %.0f ms\n", events, steps.back().at_ms);

  // 1. Both recorders record one pass of the reference; the observer keeps
  // the server's times of what was played.
  put_pointer(dpy, kStartX, kStartY);
  Recorders rec = start_recorders(argv[0], dir, "reference");
  if (!rec.ok) {
    std::fprintf(stderr, "a recorder did not start (is cnee installed?)\n");
    stop_recorders(rec);
    return 1;
  }
  XObserver::Events reference;
  const auto [corvalt_cpu, cnee_cpu] =
      cpu_during(rec, [&] { reference = observe(dpy, steps.size(), [&] { play(dpy, steps); }); });
  stop_recorders(rec);
  std::printf("recorder CPU over the reference: corvalt %.1f ms, cnee %.1f ms\n", corvalt_cpu,
              cnee_cpu);
  if (reference.size() != steps.size())
    std::printf("the observer saw %zu of the %zu reference events\n", reference.size(),
                steps.size());

  // 2. Recorder CPU for a burst of moves at 1,000/s.
  Recorders busy = start_recorders(argv[0], dir, "burst");
  std::vector<Step> moves;
  for (int i = 0; i < burst; ++i)
    moves.push_back({Kind::Motion, 100 + (i * 10) % 1000, 100 + (i / 100) % 2 * 20, 0, false,
                     static_cast<double>(i)});
  const auto [corvalt_burst, cnee_burst] = cpu_during(busy, [&] { play(dpy, moves); });
  stop_recorders(busy);
  std::printf("recorder CPU over %d moves at 1,000/s: corvalt %.1f ms, cnee %.1f ms\n", burst,
              corvalt_burst, cnee_burst);

  // 3. Each recording replayed and compared with the reference.
  EventList recorded = read_recording(rec.corvalt_file);
  std::printf("corvalt recorded %zu events\n", recorded.size());
  if (!recorded.empty()) {
    // The wait from the start of the recording to the first event is no
    // part of the comparison.
    const auto& f = recorded[0]->fields();
    MacroEvent first;
    first.kind = f.kind;
    first.x = f.x.value_or(0);
    first.y = f.y.value_or(0);
    first.button = f.button;
    first.pressed = f.pressed;
    first.key = f.key;
    recorded[0] = EventRecord::from_event(first);
  }
  std::string error;
  auto service = open_x11_input_service(nullptr, &error);
  if (!service) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  AutoAction runner(*service);
  std::vector<Score> mine, theirs;
  for (int r = 1; r <= replays; ++r) {
    put_pointer(dpy, kStartX, kStartY);
    auto seen = observe(dpy, steps.size(), [&] {
      std::atomic<bool> done{false};
      runner.play_macro(recorded, PlayRequest{.interval_ms = 0, .count = 1, .exact = true},
                        [&] { done = true; });
      while (!done) std::this_thread::sleep_for(5ms);
    });
    mine.push_back(compare(reference, seen));
    print_score("corvalt", r, mine.back(), reference.size());
    put_pointer(dpy, kStartX, kStartY);
    seen = observe(dpy, steps.size(), [&] {
      Child c = spawn({"cnee", "--replay", "-f", rec.cnee_file, "-e", dir + "/replay.err"}, false);
      if (c.pid > 0) wait_exit(c.pid);
    });
    theirs.push_back(compare(reference, seen));
    print_score("cnee", r, theirs.back(), reference.size());
  }
  XCloseDisplay(dpy);

  // The worst replay of each, so a goal holds for every one.
  auto worst = [](const std::vector<Score>& v) {
    Score w = v.front();
    for (const auto& s : v) {
      w.at_place = std::min(w.at_place, s.at_place);
      w.median = std::max(w.median, s.median);
      w.p95 = std::max(w.p95, s.p95);
      w.idle_motions = std::max(w.idle_motions, s.idle_motions);
      w.has_last = w.has_last && s.has_last;
      if (std::abs(s.drift) > std::abs(w.drift)) w.drift = s.drift;
    }
    return w;
  };
  const Score a = worst(mine), b = worst(theirs);
  const std::size_t n = reference.size();
  auto drift = [](const Score& s) {
    return s.has_last ? bench::fmt("%.1f ms", s.drift) : std::string("last event misplaced");
  };
  const std::string what =
      bench::fmt("%.0f events, %.1f s", static_cast<double>(n), steps.back().at_ms / 1000.0);
  bench::table_row("recording, timing error per event (median / p95; " + what + ")",
                   bench::fmt("%.1f / %.1f ms", a.median, a.p95),
                   bench::fmt("cnee %.1f / %.1f ms", b.median, b.p95), "<= 2 / <= 5 ms");
  bench::table_row("recording, drift at the last event", drift(a), "cnee " + drift(b), "<= 5 ms");
  bench::table_row(
      "recording, events replayed at their place",
      bench::fmt("%.0f / %.0f", static_cast<double>(a.at_place), static_cast<double>(n)),
      bench::fmt("cnee %.0f / %.0f", static_cast<double>(b.at_place), static_cast<double>(n)),
      "all");
  bench::table_row("recorder CPU, the reference sequence", bench::fmt("%.1f ms", corvalt_cpu),
                   bench::fmt("cnee %.1f ms", cnee_cpu), "<= cnee");
  bench::table_row(bench::fmt("recorder CPU, %.0f moves at 1,000/s", burst),
                   bench::fmt("%.1f ms", corvalt_burst), bench::fmt("cnee %.1f ms", cnee_burst),
                   "<= cnee");
  bench::table_row("replay, motions that move nothing",
                   bench::fmt("%.0f", static_cast<double>(a.idle_motions)),
                   bench::fmt("cnee %.0f", static_cast<double>(b.idle_motions)), "0");
  return 0;
}
