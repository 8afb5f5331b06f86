// One retheme as the user causes it: the keystroke that completes a colour
// in the theme overlay's hex field, through the palette, the backdrop
// rebuild, the retint passes and the restyled controls, to the window
// repainted. Reference in the same run: the same window repainted with no
// change of accent. Goal: under 8 ms median (a frame is 16 ms). On a real
// window on a private Xvfb with a temporary HOME.
//
//   build/bench/bench_retheme [--runs 200] [--display :N]
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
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
#include "ui/app.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"

// After Qt: Xlib defines macros (Bool, Status, None) that Qt's headers use.
#include <X11/Xlib.h>
#undef KeyPress  // QEvent::KeyPress below

using namespace corvalt;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Prints the figure and gives its median.
double report(const char* what, std::vector<double> t, const char* goal) {
  std::sort(t.begin(), t.end());
  std::printf("%-44s median %7.3f ms  worst %7.3f ms  (%zu runs; goal %s)\n", what, t[t.size() / 2],
              t.back(), t.size(), goal);
  return t[t.size() / 2];
}

// Paints everything that is pending, to the screen.
void repaint_now() {
  QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  const auto options = bench::parse_runs_options(argc, argv);
  if (!options) return 2;
  const int runs = options->runs;
  const std::string& display = options->display;

  test::PrivateXvfb xvfb;
  if (!bench::use_display(xvfb, display)) return 1;
  char home[] = "/tmp/corvalt-bench-home-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("HOME", home, 1);
  {
    int qargc = 1;
    char name[] = "bench_retheme";
    char* qargv[] = {name, nullptr};
    QApplication qapp(qargc, qargv);
    std::string error;
    auto input = open_x11_input_service(nullptr, &error);
    if (!input) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    App app(input);
    app.show();
    app.findChild<ui::KitButton*>("theme_button")->click();
    auto* hex = app.findChild<ui::KitEntry*>("hex_field");
    if (!hex) {
      std::fprintf(stderr, "the theme overlay did not open\n");
      return 1;
    }
    hex->setFocus();
    repaint_now();

    // Two colours in turn, so that every keystroke really changes the accent;
    // the five digits before it form no colour and change nothing.
    const char* prefixes[] = {"#1f6aa", "#e0ae5"};
    const char* last_keys[] = {"5", "f"};
    auto keystroke = [&](int i, bool paint) {
      hex->setText(prefixes[i & 1]);
      // Without the keyboard focus the field shows its start, cursor there.
      hex->end(false);
      if (paint) repaint_now();
      const auto start = Clock::now();
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, last_keys[i & 1]);
      QApplication::sendEvent(hex, &press);
      if (paint) repaint_now();
      return ms(Clock::now() - start);
    };
    keystroke(0, true);  // warm-up
    if (app.config().accent_color != "#1f6aa5") {
      std::fprintf(stderr, "the keystroke made no accent (the field reads %s)\n",
                   qPrintable(hex->text()));
      return 1;
    }
    std::vector<double> full, retheme_only, reference;
    for (int i = 0; i < runs; ++i) {
      full.push_back(keystroke(i, true));
      // The same window repainted whole, with no change of accent.
      const auto start = Clock::now();
      app.update();
      for (QWidget* w : app.findChildren<QWidget*>()) w->update();
      repaint_now();
      reference.push_back(ms(Clock::now() - start));
    }
    for (int i = 0; i < runs; ++i) retheme_only.push_back(keystroke(i, false));
    repaint_now();
    const double keystroke_ms = report("hex keystroke to repainted window", full, "< 8 ms");
    const double retheme_ms = report("  of it: retheme alone (no painting)", retheme_only, "-");
    const double repaint_ms =
        report("reference: whole window repainted, no change", reference, "-");
    std::printf(
        "TABLE|hex keystroke to repainted window: whole / retheme alone (median)|%.2f / %.2f "
        "ms|whole window repainted, no change %.2f ms|< 8 ms\n",
        keystroke_ms, retheme_ms, repaint_ms);
  }
  std::filesystem::remove_all(home);
  return 0;
}
