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

#include "bench_display.h"
#include "input/x11/x11_input_service.h"
#include "proc_stats.h"
#include "support/xvfb.h"

using namespace corvalt;
using Clock = std::chrono::steady_clock;

namespace {

std::string last_idle_;  // the latest idle figure, for the table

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
  bench::table_row("hotkey latency, idle server (median / p95)",
                   bench::fmt("%.2f / %.2f ms", pct(0.5), pct(0.95)) +
                       (lost ? ", " + std::to_string(lost) + " lost" : ""),
                   "", "< 2 / < 5 ms, none lost");
}

void click_throughput(InputService& service, int clicks) {
  std::atomic<int> seen{0};
  auto listener = service.listen_mouse({{}, [&](int, int, MouseButton, bool) { ++seen; }, {}});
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

// What a listener costs while nothing happens, over `seconds`: the listener
// threads of this process and the X server, as a share of one core and in
// wake-ups a second. With `listener` false: the X server alone, the
// reference of the same run.
void idle_cpu(InputService& service, const char* label, int kind, int seconds) {
  std::unique_ptr<Listener> listener;
  if (kind == 1) listener = service.listen_keyboard({});
  if (kind == 2) listener = service.listen_mouse({});
  const pid_t server = bench::xvfb_pid(std::getenv("DISPLAY"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const pid_t self = getpid();
  last_idle_ = bench::measure_idle(label, "threads", self, self, server, seconds);
  if (listener) listener->stop();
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
  if (!bench::use_display(xvfb, display)) return 1;
  std::string error;
  auto service = open_x11_input_service(nullptr, &error);
  if (!service) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("display %s\n", std::getenv("DISPLAY"));
  idle_cpu(*service, "X server alone", 0, idle_seconds);
  const std::string reference = last_idle_;
  idle_cpu(*service, "keyboard listener", 1, idle_seconds);
  bench::table_row("idle keyboard listener: its threads + X server", last_idle_,
                   "X server alone: " + reference, "< 0.1 % of a core, a few wake-ups/s");
  idle_cpu(*service, "mouse listener", 2, idle_seconds);
  bench::table_row("idle mouse listener: its threads + X server", last_idle_,
                   "X server alone: " + reference, "< 0.1 % of a core, a few wake-ups/s");
  hotkey_latency(*service, rounds);
  click_throughput(*service, clicks);
  key_throughput(*service, U'a', "'a'", 2000);
  key_throughput(*service, U'é', "'é' (spare keycode)", 2000);
  return 0;
}
