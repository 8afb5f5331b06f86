// The Wayland input services, on a private headless sway (virtual devices),
// on a private headless mutter (GNOME's remote desktop) and on a private
// headless KWin (fake input, granted to this program by a desktop file of
// its own), against the X11
// service on a private Xvfb, in the same run: the rate of a click run at
// interval 1 ms on each, and how soon stop() takes effect on each Wayland
// compositor (a stopped runner is destroyed, which joins its worker). A
// compositor that is not installed is left out.
//
//   build/bench/bench_wayland_input [--clicks 3000] [--rounds 20]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench_display.h"
#include "engine/auto_action.h"
#include "input/gnome/gnome_input_service.h"
#include "input/kde/kde_input_service.h"
#include "input/wayland/wayland_input_service.h"
#include "input/x11/x11_input_service.h"
#include "support/kwin_server.h"
#include "support/mutter_server.h"
#include "support/sway_server.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <X11/Xlib.h>

using namespace corvalt;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Clicks a second of a counted click run at 1 ms, timed from start to its
// completion callback.
double click_rate(InputService& input, long clicks) {
  AutoAction runner(input);
  std::atomic<bool> done{false};
  const auto t0 = Clock::now();
  runner.start(RunRequest{.action = ActionKind::Click, .interval_ms = 1, .count = clicks}, [&] {
    done = true;
    done.notify_all();
  });
  done.wait(false);
  return clicks / (ms_since(t0) / 1000.0);
}

// The click rate on `input` beside X11's (alternating, so that both share
// whatever else the machine does), then the worst stop latency of a click,
// key and wiggle run on `input`.
void compare(InputService& input, InputService& x11, const char* name, const char* compositor,
             long clicks, int rounds) {
  double x11_rate = 0, rate = 0;
  for (int i = 0; i < 2; ++i) {
    x11_rate += click_rate(x11, clicks / 2);
    rate += click_rate(input, clicks / 2);
  }
  x11_rate /= 2;
  rate /= 2;
  std::printf("click run at 1 ms: %s %.0f clicks/s, X11 %.0f clicks/s\n", name, rate, x11_rate);
  std::printf(
      "TABLE|click run at 1 ms, %s (%s)|%.0f clicks/s (%.1f %%)|X11 %.0f "
      "clicks/s|within 10 %% of X11\n",
      name, compositor, rate, 100.0 * (rate - x11_rate) / x11_rate, x11_rate);

  double worst = 0;
  for (RunRequest request :
       {RunRequest{.action = ActionKind::Click, .interval_ms = 10000},
        RunRequest{.action = ActionKind::Key, .key_combo = {"a"}, .interval_ms = 10000},
        RunRequest{.action = ActionKind::Wiggle,
        .interval_ms = 10000,
        .wiggle_shape = WiggleShape::Circle}}) {
    for (int i = 0; i < rounds; ++i) {
      auto runner = std::make_unique<AutoAction>(input);
      runner->start(request);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const auto t = Clock::now();
      runner->stop();
      runner.reset();  // joins the worker
      worst = std::max(worst, ms_since(t));
    }
  }
  std::printf("stop latency on %s, worst of click/key/wiggle: %.2f ms\n", name, worst);
  std::printf("TABLE|stop latency on %s, worst of click/key/wiggle|%.2f ms||a few ms\n", name,
              worst);
}

}  // namespace

int main(int argc, char** argv) {
  long clicks = 3000;
  int rounds = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--clicks")) clicks = std::max(1L, std::atol(argv[i + 1]));
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  const bool with_sway = !test::SwayServer::find_sway().empty();
  const bool with_mutter = !test::MutterServer::find_mutter().empty();
  const bool with_kwin = !test::KwinServer::find_kwin().empty();
  if (!with_sway && !with_mutter && !with_kwin) {
    std::fprintf(stderr, "neither sway, mutter nor KWin is installed\n");
    return 1;
  }
  XInitThreads();
  test::PrivateXvfb xvfb;
  if (!bench::use_display(xvfb)) return 1;
  std::string error;
  auto x11 = open_x11_input_service(nullptr, &error);
  if (!x11) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int status = 0;
  if (with_sway) {
    test::SwayServer sway;
    auto wayland = sway.start("", &error) ? open_wayland_input_service(nullptr, &error) : nullptr;
    if (!wayland) {
      std::fprintf(stderr, "sway: %s\n", error.c_str());
      status = 1;
    } else {
      compare(*wayland, *x11, "Wayland", "headless sway", clicks, rounds);
    }
  }
  // QtDBus wants an application object.
  QCoreApplication app(argc, argv);
  if (with_mutter) {
    test::MutterServer mutter;
    auto gnome =
        mutter.start(&error) ? open_gnome_input_service({.allow_portal = false}, &error) : nullptr;
    if (!gnome) {
      std::fprintf(stderr, "mutter: %s\n", error.c_str());
      status = 1;
    } else {
      compare(*gnome, *x11, "GNOME", "headless mutter", clicks, rounds);
    }
  }
  if (with_kwin) {
    // A desktop file that names this program grants it KWin's fake input.
    namespace fs = std::filesystem;
    test::TempDir data("corvalt-bench-kde");
    fs::create_directories(data.path() / "applications");
    std::ofstream(data.path() / "applications" / "corvalt-bench.desktop")
        << "[Desktop Entry]\nType=Application\nName=Corvalt bench\nExec="
        << fs::canonical("/proc/self/exe").string()
        << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
    test::KwinServer kwin;
    KdeRoute route = KdeRoute::Portal;
    auto kde = kwin.start({.data_dirs = {data.path().string()}}, &error)
                   ? open_kde_input_service({}, &error, &route)
                   : nullptr;
    if (!kde || route != KdeRoute::FakeInput) {
      std::fprintf(stderr, "KWin: %s\n", kde ? "fake input was not granted" : error.c_str());
      status = 1;
    } else {
      compare(*kde, *x11, "KDE", "headless KWin, fake input", clicks, rounds);
    }
  }
  return status;
}
