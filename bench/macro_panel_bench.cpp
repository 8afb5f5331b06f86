// The macro panel with large macros, in the real window on a private Xvfb
// with a temporary HOME:
//  - choosing each action for the first time in a window that started on
//    another action, which builds its sub-panel (the Macro one, the macro
//    panel): the handler's time, the longest gap of the event loop until the
//    window has fitted and painted, and when the window had painted its new
//    look, against choosing Mouse Click and Macro again;
//  - Edit on a fast-playback macro of N clicks (2N events): how long the
//    event loop stops answering (the longest gap between ticks of a 2 ms
//    timer), the time until the action-delay list shows, and the growth of
//    VmRSS, also less what the same events take read by the library alone;
//    the reference is Edit on a macro of ten clicks in the same run;
//  - scrolling that list: the time of one scroll step and its repaint,
//    against the repaint of the small macro's list;
//  - loading and saving a macro of 1,000,000 events, then at once picking a
//    small macro in its place, and Edit on it: the longest gap of the event
//    loop while each runs, against the loop's longest gap while idle;
//  - first of all, the Macro action first chosen over a library that holds
//    a macro of 1,000,000 events this process has not listed (written as
//    another program would): the longest gap of the event loop until the
//    drop-down lists it, against the loop's longest gap while idle.
//
//   build/bench/bench_macro_panel [--clicks 20000,100000] [--events 1000000]
//                                 [--display :N] [--shot FILE]
// --shot saves the window with the small macro's list, for a look by eye.
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_display.h"
#include "input/x11/x11_input_service.h"
#include "storage/config.h"
#include "storage/macro_library.h"
#include "support/xvfb.h"
#include "ui/app.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/option_menu.h"

// After Qt: Xlib defines macros (Bool, Status, None) that Qt's headers use.
#include <X11/Xlib.h>

using namespace corvalt;

namespace {

double rss_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

// Ticks every 2 ms on the UI thread and keeps the longest gap between two
// ticks (or between the start and the first tick): how long the window
// could not answer.
class LoopWatch {
 public:
  LoopWatch() {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    worst_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  double stop() {
    tick();
    timer_.stop();
    return worst_;
  }

 private:
  void tick() {
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    worst_ = std::max(worst_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0, worst_ = 0;
};

// Runs the event loop until `done` holds (or a minute passes); the time in ms.
double run_until(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The event loop's longest gap while nothing happens for `ms`.
double idle_gap_ms(int ms) {
  LoopWatch idle;
  idle.start();
  QElapsedTimer t;
  t.start();
  run_until([&] { return t.elapsed() > ms; });
  return idle.stop();
}

// Lets pending paints and deferred deletes run.
void settle() {
  QElapsedTimer t;
  t.start();
  run_until([&] { return t.elapsed() > 200; });
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

EventList clicks(int n) {
  EventList out;
  out.reserve(2 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (const bool pressed : {true, false})
      out.push_back(EventRecord::from_event({.kind = EventKind::Click,
                                             .delay_ms = pressed ? 40 : 60,
                                             .x = 100 + i % 700,
                                             .y = 100,
                                             .button = MouseButton::Left,
                                             .pressed = pressed}));
  }
  return out;
}

// A recording's mix, mostly moves.
EventList recording(int n) {
  EventList out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int k = i % 20;
    MacroEvent e{.kind = EventKind::Move,
                 .delay_ms = 1 + i % 17,
                 .x = 100 + i % 1180,
                 .y = 80 + (i * 7) % 900};
    if (k == 0 || k == 1)
      e = {.kind = EventKind::Click,
           .delay_ms = 30,
           .x = e.x,
           .y = e.y,
           .button = MouseButton::Left,
           .pressed = k == 0};
    if (k == 2 || k == 3)
      e = {.kind = k == 2 ? EventKind::KeyPressed : EventKind::KeyReleased,
           .delay_ms = 20,
           .key = "a"};
    out.push_back(EventRecord::from_event(e));
  }
  return out;
}

void table(const std::string& figure, const std::string& result, const std::string& reference,
           const std::string& goal) {
  std::printf("TABLE|%s|%s|%s|%s\n", figure.c_str(), result.c_str(), reference.c_str(),
              goal.c_str());
}

// 1000000 as "1,000,000".
std::string grouped(long long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

struct PanelWidgets {
  App& app;
  ui::OptionMenu* dropdown;
  QAbstractButton* edit;
  QAbstractButton* save;
  ui::KitEntry* name;
  ui::KitLabel* status;
  QAbstractScrollArea* list;
};

struct EditResult {
  double stall_ms, shown_ms, grew_mib;
};

// Edit on the saved macro `name`: until its status line and, for a fast
// macro, its list show.
EditResult edit(PanelWidgets& w, const QString& name, bool fast) {
  settle();
  // Memory is compared as held, trimmed on both sides: what a reading
  // thread's allocator keeps free for later is nothing the list holds.
  malloc_trim(0);
  const double before = rss_mib();
  w.dropdown->set_value(name);
  LoopWatch watch;
  watch.start();
  QElapsedTimer t;
  t.start();
  w.edit->click();
  run_until([&] {
    return w.status->text().contains(QString::fromUtf8(" events  ·  ")) &&
           (!fast || w.list->isVisible());
  });
  QApplication::processEvents();
  const double shown = static_cast<double>(t.nsecsElapsed()) / 1e6;
  const double stall = watch.stop();
  malloc_trim(0);
  return {stall, shown, rss_mib() - before};
}

// VmRSS that the events of the saved macro `name` take, read by the library
// alone (no window), in MiB, held after the read as in edit().
double events_alone_mib(const std::string& name) {
  malloc_trim(0);
  const double before = rss_mib();
  auto macro = load_macro(macro_dir() / filename(name));
  malloc_trim(0);
  const double grown = rss_mib() - before;
  macro.reset();
  malloc_trim(0);
  return grown;
}

// When the window last painted: the window paints inside its update
// request, and a call posted from there runs right after the paint.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget& window, const QElapsedTimer& clock) : window_(window), clock_(clock) {
    window_.installEventFilter(this);
  }
  ~PaintWatch() override { window_.removeEventFilter(this); }
  double last_ms() const { return last_ms_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::UpdateRequest)
      QMetaObject::invokeMethod(
          this, [this] { last_ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6; },
          Qt::QueuedConnection);
    return false;
  }

 private:
  QWidget& window_;
  const QElapsedTimer& clock_;
  double last_ms_ = -1;
};

struct ChooseResult {
  double handler_ms, stall_ms, painted_ms;
};

// Clicks the action radio button `name` and waits 150 ms: the time of the
// click's handler, the longest gap of the loop (the fit and the paint that
// follow included) and when the window had painted its new look.
ChooseResult choose_action(QWidget& window, const char* name) {
  settle();
  auto* radio = window.findChild<QAbstractButton*>(name);
  if (!radio) return {-1, -1, -1};
  LoopWatch watch;
  watch.start();
  QElapsedTimer t;
  t.start();
  PaintWatch painted(window, t);
  radio->click();
  const double handler = static_cast<double>(t.nsecsElapsed()) / 1e6;
  run_until([&] { return t.elapsed() > 150; });
  return {handler, watch.stop(), painted.last_ms()};
}

std::string choose_text(const ChooseResult& r) {
  return fmt("%.1f", r.handler_ms) + fmt(" / %.1f", r.stall_ms) + fmt(" / %.1f ms", r.painted_ms);
}

void print_choice(const char* what, const ChooseResult& r) {
  std::printf("%-44s handler %6.2f ms  stall %6.1f ms  painted after %6.1f ms\n", what,
              r.handler_ms, r.stall_ms, r.painted_ms);
}

// The user's pick of `name` in the macro drop-down.
bool pick(ui::OptionMenu* dropdown, const QString& name) {
  for (QAction* a : dropdown->menu()->actions())
    if (a->data().toString() == name) {
      a->trigger();
      return true;
    }
  return false;
}

// One scroll step of the list and its repaint, `steps` times from the top;
// the median and the worst in ms.
std::pair<double, double> scroll(QAbstractScrollArea* list, int steps) {
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(0);
  QApplication::processEvents();
  std::vector<double> t;
  const int step = std::max(1, (bar->maximum() - bar->minimum()) / steps);
  for (int i = 0; i < steps; ++i) {
    QElapsedTimer clock;
    clock.start();
    bar->setValue(std::min(bar->maximum(), bar->value() + std::max(step / 50, 26)));
    list->viewport()->repaint();
    QApplication::processEvents();
    t.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    if (i % 2) bar->setValue(bar->value() + step);  // jumps through the whole list
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t.back()};
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  std::vector<int> click_counts{20000, 100000};
  int load_events = 1000000;
  std::string display, shot;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--clicks") && i + 1 < argc) {
      click_counts.clear();
      std::stringstream in(argv[++i]);
      for (std::string n; std::getline(in, n, ',');) click_counts.push_back(std::atoi(n.c_str()));
    } else if (!std::strcmp(argv[i], "--events") && i + 1 < argc) {
      load_events = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--display") && i + 1 < argc) {
      display = argv[++i];
    } else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) {
      shot = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--clicks N,M] [--events N] [--display :N] [--shot FILE]\n",
                   argv[0]);
      return 2;
    }
  }
  test::PrivateXvfb xvfb;
  if (!bench::use_display(xvfb, display)) return 1;
  char home[] = "/tmp/corvalt-bench-home-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("HOME", home, 1);

  {
    // Ten clicks and a key and a scroll, so that the list shows each kind.
    EventList small = clicks(10);
    small.insert(
        small.begin() + 2,
        EventRecord::from_event({.kind = EventKind::KeyPressed, .delay_ms = 30, .key = "a"}));
    small.insert(small.begin() + 4,
                 EventRecord::from_event(
                     {.kind = EventKind::Scroll, .delay_ms = 30, .x = 5, .y = 5, .dy = -1}));
    small[0]->set_fast_delay_ms(25);
    save_macro({"small", small, 5, false});
  }
  for (int n : click_counts) save_macro({"clicks" + std::to_string(n), clicks(n), 5, false});
  if (load_events > 0) save_macro({"recording", recording(load_events), 5, true});
  // As another program leaves it: a save of this process would give the
  // listing its summary.
  const std::string unlisted = "library " + std::to_string(load_events);
  if (load_events > 0) {
    std::ofstream(macro_dir() / "unlisted.json")
        << macro_text({unlisted, recording(load_events), 5, true});
    // A file changed within two seconds is read again by every listing;
    // past that, the rows below find it listed.
    sleep(3);
  }
  // What each long macro's events take read by the library alone, measured
  // here in a process that has read little yet, not between the window's
  // rows, where what earlier rows freed is taken again.
  std::map<int, double> alone_mib;
  for (int n : click_counts) alone_mib[n] = events_alone_mib("clicks" + std::to_string(n));
  malloc_trim(0);  // the files' text is gone: start from what the window needs
  {
    int qargc = 1;
    char qname[] = "bench_macro_panel";
    char* qargv[] = {qname, nullptr};
    QApplication qapp(qargc, qargv);
    std::string error;
    auto input = open_x11_input_service(nullptr, &error);
    if (!input) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // A shown window on the settings' action `start`.
    const auto open_on = [&input](ActionKind start) {
      Config cfg;
      cfg.action_type = start;
      save_config(cfg);
      auto window = std::make_unique<App>(input);
      window->show();
      run_until([&] { return window->isVisible(); });
      settle();
      return window;
    };
    if (load_events > 0) {
      // The first listing of the process, which reads that file.
      auto window = open_on(ActionKind::Click);
      const double idle_gap = idle_gap_ms(500);
      auto* radio = window->findChild<QAbstractButton*>("action_macro");
      LoopWatch watch;
      watch.start();
      QElapsedTimer t;
      t.start();
      if (radio) radio->click();
      const double handler = static_cast<double>(t.nsecsElapsed()) / 1e6;
      const QString name = QString::fromStdString(unlisted);
      run_until([&] {
        auto* dropdown = window->findChild<ui::OptionMenu*>("macro_dropdown");
        return dropdown && dropdown->values().contains(name);
      });
      const double listed = static_cast<double>(t.nsecsElapsed()) / 1e6;
      const double stall = watch.stop();
      window->close();
      std::printf("%-44s handler %6.1f ms  stall %8.1f ms  listed %8.1f ms  idle %5.1f ms\n",
                  "Macro first chosen, unlisted 1,000,000 events", handler, stall, listed,
                  idle_gap);
      table("Macro first chosen over a library with a " + grouped(load_events) +
                "-event macro: window stalls",
            fmt("%.1f ms", stall) + fmt(" (listed in %.0f ms)", listed),
            "idle " + fmt("%.1f ms", idle_gap), "<= 100 ms");
    }
    // The library's first listing reads every file; the user's first
    // listing after the start is not what the rows below measure.
    list_macros();
    {
      // A window that starts on the Mouse Click action, as by default: each
      // other action's sub-panel is built when it is first chosen.
      auto first_window = open_on(ActionKind::Click);
      App& first = *first_window;
      const ChooseResult key = choose_action(first, "action_key");
      const ChooseResult wiggle = choose_action(first, "action_wiggle");
      const ChooseResult built = choose_action(first, "action_macro");
      const ChooseResult click = choose_action(first, "action_click");
      const ChooseResult again = choose_action(first, "action_macro");
      first.close();
      // And one that starts on Key(s) Press, for the Mouse Click sub-panel.
      auto second = open_on(ActionKind::Key);
      const ChooseResult click_built = choose_action(*second, "action_click");
      second->close();
      std::printf("%-44s %s\n", "", "(painted after: from the click to the new look's paint)");
      print_choice("Key(s) Press chosen first (sub-panel built)", key);
      print_choice("Mouse Wiggle chosen first (sub-panel built)", wiggle);
      print_choice("Mouse Click chosen first (sub-panel built)", click_built);
      print_choice("Macro chosen first (panel built)", built);
      print_choice("Mouse Click chosen again", click);
      print_choice("Macro chosen again", again);
      const std::string shown_again =
          "shown again: Click " + choose_text(click) + ", Macro " + choose_text(again);
      table("Macro panel built when first shown: handler / window stalls / painted after",
            choose_text(built), shown_again, "<= 16 ms");
      table("Key(s) Press sub-panel built when first shown: handler / stalls / painted after",
            choose_text(key), shown_again, "<= 16 ms");
      table("Mouse Wiggle sub-panel built when first shown: handler / stalls / painted after",
            choose_text(wiggle), shown_again, "<= 16 ms");
      table("Mouse Click sub-panel built when first shown: handler / stalls / painted after",
            choose_text(click_built), shown_again, "<= 16 ms");
    }
    auto app_window = open_on(ActionKind::Macro);
    App& app = *app_window;
    PanelWidgets w{app,
                   app.findChild<ui::OptionMenu*>("macro_dropdown"),
                   app.findChild<QAbstractButton*>("edit_macro"),
                   app.findChild<QAbstractButton*>("save_macro"),
                   app.findChild<ui::KitEntry*>("macro_name"),
                   app.findChild<ui::KitLabel*>("macro_status"),
                   app.findChild<QAbstractScrollArea*>("action_delay_list")};
    if (!w.dropdown || !w.edit || !w.save || !w.name || !w.status || !w.list) {
      std::fprintf(stderr, "the macro panel's widgets are not there\n");
      return 1;
    }
    // The drop-down lists what is saved.
    app.findChild<QAbstractButton*>("record_new")->click();
    QApplication::processEvents();

    const EditResult small = edit(w, "small", true);
    if (!shot.empty()) {
      settle();
      app.grab().save(QString::fromStdString(shot));
    }
    const auto [small_step, small_worst] = scroll(w.list, 20);
    std::printf("%-44s stall %8.1f ms  shown %8.1f ms  VmRSS %+7.1f MiB\n", "Edit, 10 clicks",
                small.stall_ms, small.shown_ms, small.grew_mib);
    for (int n : click_counts) {
      const std::string name = "clicks" + std::to_string(n);
      const double alone = alone_mib[n];
      const EditResult r = edit(w, QString::fromStdString(name), true);
      const auto [step, worst] = scroll(w.list, 200);
      const std::string what = "Edit, " + std::to_string(n) + " clicks";
      std::printf("%-44s stall %8.1f ms  shown %8.1f ms  VmRSS %+7.1f MiB (events alone %+.1f)\n",
                  what.c_str(), r.stall_ms, r.shown_ms, r.grew_mib, alone);
      std::printf("%-44s median %6.2f ms  worst %6.2f ms\n",
                  ("scroll step, " + std::to_string(n) + " clicks").c_str(), step, worst);
      const std::string events = std::to_string(2 * n) + " events";
      table("Edit, fast macro of " + events + ": window stalls", fmt("%.1f ms", r.stall_ms),
            "10 clicks " + fmt("%.1f ms", small.stall_ms), "<= 100 ms");
      table("Edit, fast macro of " + events + ": list shown", fmt("%.1f ms", r.shown_ms),
            "10 clicks " + fmt("%.1f ms", small.shown_ms), "");
      table("Edit, fast macro of " + events + ": VmRSS added", fmt("%+.1f MiB", r.grew_mib),
            "10 clicks " + fmt("%+.1f MiB", small.grew_mib), "");
      table("Edit, fast macro of " + events + ": VmRSS added beyond its events",
            fmt("%+.1f MiB", r.grew_mib - alone), "the events alone " + fmt("%+.1f MiB", alone),
            "<= 20 MiB");
      table("scroll step of that list (median / worst)",
            fmt("%.2f", step) + fmt(" / %.2f ms", worst),
            "10 clicks " + fmt("%.2f", small_step) + fmt(" / %.2f ms", small_worst),
            "< 16.7 ms (frame rate)");
    }
    const EditResult back = edit(w, "small", true);
    std::printf("%-44s VmRSS %+7.1f MiB\n", "back to 10 clicks", back.grew_mib);

    if (load_events > 0) {
      // The loop's own worst gap while idle, as the reference.
      const double idle_gap = idle_gap_ms(1000);
      const EditResult load = edit(w, "recording", false);
      w.name->setText("recording copy");
      LoopWatch watch;
      watch.start();
      QElapsedTimer t;
      t.start();
      w.save->click();
      run_until([&] { return w.status->text().startsWith("Saved: "); });
      const double saved_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
      const double save_gap = watch.stop();
      // At once the small macro picked in its place: its listing must not
      // read the new 1,000,000-event file, and the long list is let go.
      LoopWatch pick_watch;
      pick_watch.start();
      QElapsedTimer picked;
      picked.start();
      const bool listed = pick(w.dropdown, "small");
      run_until([&] { return w.status->text().contains(QString::fromUtf8(" events  ·  ")); });
      QApplication::processEvents();
      const double pick_ms = static_cast<double>(picked.nsecsElapsed()) / 1e6;
      const double pick_gap = pick_watch.stop();
      if (!listed) std::fprintf(stderr, "the small macro is not in the drop-down\n");
      // Edit on it, as the rows above.
      const EditResult replaced = edit(w, "small", true);
      std::printf("%-44s stall %8.1f ms  done %8.1f ms\n", "load of 1,000,000 events",
                  load.stall_ms, load.shown_ms);
      std::printf("%-44s stall %8.1f ms  done %8.1f ms\n", "save of 1,000,000 events", save_gap,
                  saved_ms);
      std::printf("%-44s stall %8.1f ms  done %8.1f ms\n", "pick right after that save", pick_gap,
                  pick_ms);
      std::printf("%-44s stall %8.1f ms  done %8.1f ms\n", "Edit on the small macro after that",
                  replaced.stall_ms, replaced.shown_ms);
      std::printf("%-44s %8.1f ms\n", "idle loop, worst gap", idle_gap);
      const std::string events = std::to_string(load_events) + " events";
      table("load of " + events + ": window stalls",
            fmt("%.1f ms", load.stall_ms) + fmt(" (done in %.0f ms)", load.shown_ms),
            "idle " + fmt("%.1f ms", idle_gap), "<= 100 ms");
      table("save of " + events + ": window stalls",
            fmt("%.1f ms", save_gap) + fmt(" (done in %.0f ms)", saved_ms),
            "idle " + fmt("%.1f ms", idle_gap), "<= 100 ms");
      table("pick right after a " + grouped(load_events) + "-event save: window stalls",
            fmt("%.1f ms", pick_gap) + fmt(" (done in %.0f ms)", pick_ms),
            "idle " + fmt("%.1f ms", idle_gap), "<= 100 ms");
      table("Edit on a small macro over " + events + ": window stalls",
            fmt("%.1f ms", replaced.stall_ms), "idle " + fmt("%.1f ms", idle_gap), "<= 100 ms");
    }
  }
  std::filesystem::remove_all(home);
  return 0;
}
