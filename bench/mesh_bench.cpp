// The backdrop: building the mesh image for the 430 × 700 canvas (goal:
// under 7 ms) and for a tall scrolled canvas, and the three retint passes of
// the window together (goal: far under a 16 ms frame), the latter on a real
// window on a private Xvfb with a temporary HOME.
//
//   build/bench/bench_mesh [--runs 200] [--display :N]
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_display.h"
#include "input/x11/x11_input_service.h"
#include "support/xvfb.h"
#include "theme/mesh.h"
#include "ui/app.h"
#include "ui/backdrop.h"
#include "ui/scroll_canvas.h"

// After Qt: Xlib defines macros (Bool, Status, None) that Qt's headers use.
#include <X11/Xlib.h>

using namespace corvalt;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> t, const char* goal) {
  std::sort(t.begin(), t.end());
  std::printf("%-44s median %7.3f ms  worst %7.3f ms  (%zu runs; goal %s)\n", what, t[t.size() / 2],
              t.back(), t.size(), goal);
}

// Times `fn` `runs` times after one untimed warm-up call.
std::vector<double> time_runs(int runs, const std::function<void(int)>& fn) {
  fn(-1);
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn(i);
    t.push_back(ms(Clock::now() - start));
  }
  return t;
}

void bench_image(int runs) {
  // The very first build pays for fresh scratch and pixel memory.
  {
    const auto start = Clock::now();
    const QImage img = build_mesh_image(430, 700);
    std::printf("%-44s %7.3f ms\n", "first build, 430 x 700", ms(Clock::now() - start));
  }
  // As in the window: the previous image is held while the next is built,
  // and the height alternates so that every build is a real rebuild.
  for (const auto& [w, h, label] : {std::tuple{430, 700, "build 430 x 700"},
                                    std::tuple{413, 1200, "build 413 x 1200 (scrollbar shown)"}}) {
    QImage shown;
    report(label, time_runs(runs, [&](int i) { shown = build_mesh_image(w, h + (i & 1)); }),
           "< 7 ms");
  }
}

void bench_passes(int runs, const std::string& display) {
  test::PrivateXvfb xvfb;
  if (!bench::use_display(xvfb, display)) std::exit(1);
  char home[] = "/tmp/corvalt-bench-home-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  setenv("HOME", home, 1);
  {
    int argc = 1;
    char name[] = "bench_mesh";
    char* argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    std::string error;
    auto input = open_x11_input_service(nullptr, &error);
    if (!input) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    for (const bool tall : {false, true}) {
      App app(input);
      app.show();
      auto* backdrop = app.findChild<ui::Backdrop*>();
      if (tall) {
        app.findChild<QWidget*>("hotkey_card")->setFixedHeight(250);
        app.fit_window();
        app.findChild<ui::ScrollCanvas*>("canvas")->on_mousewheel(-120);
      }
      QApplication::processEvents();
      report(tall ? "three retint passes, tall and scrolled" : "three retint passes",
             time_runs(runs,
                       [&](int) {
                         backdrop->retint_glass_cards();
                         backdrop->retint_blend_frames();
                         backdrop->retint_bg_only();
                       }),
             "far under 16 ms");
      // Repaint what the passes changed, so that updates do not pile up.
      QApplication::processEvents();
    }
  }
  std::filesystem::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  const auto options = bench::parse_runs_options(argc, argv);
  if (!options) return 2;
  const int runs = options->runs;
  const std::string& display = options->display;
  bench_image(runs);
  bench_passes(runs, display);
  return 0;
}
