// Drift of an exact playback: 1,000 pointer moves 2 ms apart, played by the
// action runner into a private Xvfb and timed as the X server saw them (a
// RECORD observer stamps each motion when it arrives). The drift is how late
// the last move came against its place on the recorded timeline, measured
// from the call that started the playback (goal: under 5 ms).
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_display.h"
#include "engine/auto_action.h"
#include "input/x11/x11_input_service.h"
#include "model/event_record.h"
#include "proc_stats.h"
#include "support/x_observer.h"
#include "support/xvfb.h"

using namespace corvalt;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  int events = 1000, gap_ms = 2, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--events")) events = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--gap-ms")) gap_ms = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  test::PrivateXvfb xvfb;
  if (!bench::use_display(xvfb)) return 1;
  std::string error;
  auto service = open_x11_input_service(nullptr, &error);
  if (!service) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  EventList list;
  for (int i = 0; i < events; ++i) {
    MacroEvent e;
    e.kind = EventKind::Move;
    e.delay_ms = gap_ms;
    e.x = 100 + i % 800;  // every move lands somewhere new
    e.y = 100 + (i / 800) % 2;
    list.push_back(EventRecord::from_event(e));
  }
  const double timeline = static_cast<double>(events) * gap_ms;
  AutoAction runner(*service);
  std::vector<double> drifts, spans;
  int short_runs = 0;
  for (int r = 0; r < runs; ++r) {
    test::XObserver observer;
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    runner.play_macro(
        list, PlayRequest{.interval_ms = 0, .count = 1, .exact = true, .action_delay_ms = 0},
        [&] { done = true; });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    observer.wait_for(
        [&](const auto& all) { return all.size() >= static_cast<std::size_t>(events); },
        std::chrono::seconds(2));
    const auto moves = observer.motions();
    if (moves.size() < static_cast<std::size_t>(events)) ++short_runs;
    if (moves.empty()) continue;
    drifts.push_back(ms(moves.back().at - start) - timeline);
    spans.push_back(ms(moves.back().at - moves.front().at) - (timeline - gap_ms));
    std::printf(
        "run %d: %zu of %d moves seen; last move %.2f ms after its place on the timeline, "
        "first to last %.2f ms longer than recorded\n",
        r + 1, moves.size(), events, drifts.back(), spans.back());
  }
  if (drifts.empty()) return 1;
  std::sort(drifts.begin(), drifts.end());
  bench::table_row("exact playback drift, 1,000 moves 2 ms apart (median of runs)",
                   bench::fmt("%.2f ms", drifts[drifts.size() / 2]) +
                       (short_runs ? " (observer missed moves)" : ""),
                   bench::fmt("timeline %.0f ms", timeline), "< 5 ms end to end");
  return 0;
}
