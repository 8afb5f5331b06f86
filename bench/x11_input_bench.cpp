// Input backend benchmark on an idle private Xvfb (or --display :N):
//  - hotkey latency: a raw XTest key press on another connection until the
//    global keyboard listener's handler runs;
//  - click throughput: SyntheticMouse::click as fast as it goes, sent and
//    delivered (counted by a global mouse listener);
//  - character throughput: SyntheticKeyboard press/release of 'a' and of a
//    character that needs a spare keycode.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/x11/x11_input_service.h"
#include "support/xvfb.h"

using namespace corvalt;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void hotkey_latency(InputService& service, int rounds) {
  std::mutex mutex;
  std::condition_variable cv;
  int presses = 0, releases = 0;
  Clock::time_point arrived;
  auto listener = service.listen_keyboard({[&](const Key&) {
                                             std::lock_guard<std::mutex> l(mutex);
                                             arrived = Clock::now();
                                             ++presses;
                                             cv.notify_all();
                                           },
                                           [&](const Key&) {
                                             std::lock_guard<std::mutex> l(mutex);
                                             ++releases;
                                             cv.notify_all();
                                           }});
  Display* dpy = XOpenDisplay(nullptr);
  KeyCode f6 = XKeysymToKeycode(dpy, XK_F6);
  std::vector<double> samples;
  int lost = 0;
  for (int i = 0; i < rounds; ++i) {
    // Let the server go idle so every press starts from the worst case.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto sent = Clock::now();
    XTestFakeKeyEvent(dpy, f6, True, CurrentTime);
    XFlush(dpy);
    std::unique_lock<std::mutex> l(mutex);
    if (!cv.wait_for(l, std::chrono::seconds(1), [&] { return presses > i; })) {
      ++lost;
      presses = i + 1;
    } else {
      samples.push_back(ms(arrived - sent));
    }
    l.unlock();
    XTestFakeKeyEvent(dpy, f6, False, CurrentTime);
    XFlush(dpy);
    l.lock();
    cv.wait_for(l, std::chrono::seconds(1), [&] { return releases > i; });
    releases = i + 1;
  }
  XCloseDisplay(dpy);
  listener->stop();
  std::sort(samples.begin(), samples.end());
  auto pct = [&](double p) {
    return samples.empty() ? 0.0
                           : samples[std::min(samples.size() - 1, size_t(p * samples.size()))];
  };
  std::printf(
      "hotkey latency (%d presses, %d lost): min %.3f  median %.3f  p95 %.3f  max %.3f ms\n",
      rounds, lost, pct(0), pct(0.5), pct(0.95), samples.empty() ? 0.0 : samples.back());
}

void click_throughput(InputService& service, int clicks) {
  std::atomic<int> seen{0};
  auto listener =
      service.listen_mouse({{}, [&](int, int, const std::string&, bool) { ++seen; }, {}});
  auto mouse = service.create_mouse();
  auto start = Clock::now();
  for (int i = 0; i < clicks; ++i) mouse->click(MouseButton::Left);
  auto sent = Clock::now();
  auto deadline = sent + std::chrono::seconds(10);
  while (seen < 2 * clicks && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto delivered = Clock::now();
  listener->stop();
  std::printf(
      "clicks: %d sent in %.1f ms (%.0f/s); %d of %d events heard after %.1f ms (%.0f clicks/s)\n",
      clicks, ms(sent - start), clicks / (ms(sent - start) / 1000), seen.load(), 2 * clicks,
      ms(delivered - start), seen / 2 / (ms(delivered - start) / 1000));
}

// Clock ticks (user + system) of one /proc stat file, or -1.
long long stat_ticks(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The command name may hold spaces: fields count from after its ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) !=
      2)
    return -1;
  return static_cast<long long>(utime + stime);
}

// Ticks of every thread of this process except the main one.
long long other_threads_ticks() {
  long long sum = 0;
  const std::string self = std::to_string(getpid());
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || self == e->d_name) continue;
      long long t = stat_ticks(std::string("/proc/self/task/") + e->d_name + "/stat");
      if (t > 0) sum += t;
    }
    closedir(d);
  }
  return sum;
}

// The Xvfb serving `display` (":N"): a child of this process (the private
// server) or one whose command line names the display; -1 if none.
pid_t xvfb_pid(const std::string& display) {
  pid_t found = -1;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const std::string dir = std::string("/proc/") + e->d_name;
      FILE* f = std::fopen((dir + "/cmdline").c_str(), "r");
      if (!f) continue;
      std::string cmd(4096, '\0');
      cmd.resize(std::fread(cmd.data(), 1, cmd.size(), f));
      std::fclose(f);
      if (cmd.rfind("Xvfb", 0) != 0 && cmd.find("/Xvfb") == std::string::npos) continue;
      int ppid = -1;
      if (FILE* s = std::fopen((dir + "/stat").c_str(), "r")) {
        char buf[512];
        buf[std::fread(buf, 1, sizeof buf - 1, s)] = 0;
        std::fclose(s);
        if (const char* p = std::strrchr(buf, ')')) std::sscanf(p + 2, "%*c %d", &ppid);
      }
      const bool names_display = cmd.find(std::string("\0") + display + '\0') != std::string::npos;
      if (ppid == getpid() || names_display) found = std::atoi(e->d_name);
    }
    closedir(d);
  }
  return found;
}

// CPU that a listener's keep-alive costs while nothing happens: the listener
// threads of this process and the X server, as a share of one core.
void idle_cpu(InputService& service, const char* label, bool mouse, int seconds) {
  std::unique_ptr<Listener> listener =
      mouse ? service.listen_mouse({}) : service.listen_keyboard({});
  const pid_t server = xvfb_pid(std::getenv("DISPLAY"));
  const std::string server_stat = "/proc/" + std::to_string(server) + "/stat";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long long ours = other_threads_ticks(), theirs = stat_ticks(server_stat);
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  ours = other_threads_ticks() - ours;
  theirs = server > 0 ? stat_ticks(server_stat) - theirs : -1;
  const double wall = ms(Clock::now() - start) / 1000;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  listener->stop();
  std::printf("idle %s listener over %.0f s: listener threads %.2f %%, Xvfb %s of one core\n",
              label, wall, 100 * ours / tick / wall,
              theirs < 0
                  ? "unknown"
                  : (std::to_string(100 * theirs / tick / wall).substr(0, 4) + " %").c_str());
}

void key_throughput(InputService& service, char32_t c, const char* label, int taps) {
  auto keyboard = service.create_keyboard();
  auto start = Clock::now();
  for (int i = 0; i < taps; ++i) {
    keyboard->press(Key::chr(c));
    keyboard->release(Key::chr(c));
  }
  double t = ms(Clock::now() - start);
  std::printf("key taps of %s: %d in %.1f ms (%.0f/s)\n", label, taps, t, taps / (t / 1000));
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  std::string display;
  int rounds = 200, clicks = 5000, idle_seconds = 6;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--display") && i + 1 < argc)
      display = argv[++i];
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--clicks") && i + 1 < argc)
      clicks = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--idle-seconds") && i + 1 < argc)
      idle_seconds = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: %s [--display :N] [--rounds N] [--clicks N] [--idle-seconds N]\n",
                   argv[0]);
      return 2;
    }
  }
  test::PrivateXvfb xvfb;
  if (display.empty()) {
    std::string error;
    if (!xvfb.start("", &error)) {
      std::fprintf(stderr, "cannot start Xvfb: %s\n", error.c_str());
      return 1;
    }
  } else {
    setenv("DISPLAY", display.c_str(), 1);
  }
  std::string error;
  auto service = open_x11_input_service(nullptr, &error);
  if (!service) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("display %s\n", std::getenv("DISPLAY"));
  idle_cpu(*service, "keyboard", false, idle_seconds);
  idle_cpu(*service, "mouse", true, idle_seconds);
  hotkey_latency(*service, rounds);
  click_throughput(*service, clicks);
  key_throughput(*service, U'a', "'a'", 2000);
  key_throughput(*service, U'é', "'é' (spare keycode)", 2000);
  return 0;
}
