// Macro library at scale, in a temporary directory:
//  - listing 50 macros of 10,000 events each (median of a few listings), and
//    the growth of VmRSS while the listing is held, against the files' size;
//  - saving, loading and playing one macro of 1,000,000 events (time, and the
//    peak of VmRSS during each step, as VmHWM reset before it). Playback runs
//    exactly, with every delay 0, on an input service that only counts, so it
//    measures the engine and the event records;
//  - the listing's reader summarising those 50 files' texts in memory, on one
//    thread, against nlohmann's SAX parser doing the same with a handler that
//    only counts the events and sums their delays.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/auto_action.h"
#include "input/input_service.h"
#include "model/event_record.h"
#include "proc_stats.h"
#include "storage/json_read.h"
#include "storage/macro_library.h"
#include "support/temp_dir.h"

using namespace corvalt;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// VmRSS or VmHWM of this process in MiB.
double status_mib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1) / 1024;
  return 0;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A recording's mix: mostly moves, some clicks and keys, a few scrolls; with
// `no_delays`, every delay 0 (so that playing it measures only the engine).
EventList make_events(int n, bool no_delays = false) {
  EventList events;
  events.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    MacroEvent e;
    e.delay_ms = no_delays ? 0 : 1 + i % 17;
    e.x = 100 + i % 1180;
    e.y = 80 + (i * 7) % 900;
    switch (i % 20) {
      case 0:
      case 1:
        e.kind = EventKind::Click;
        e.button = MouseButton::Left;
        e.pressed = i % 20 == 0;
        break;
      case 2:
      case 3:
        e.kind = i % 20 == 2 ? EventKind::KeyPressed : EventKind::KeyReleased;
        e.key = "a";
        e.x = e.y = 0;
        break;
      case 4:
        e.kind = EventKind::Scroll;
        e.dy = -1;
        break;
      default:
        e.kind = EventKind::Move;
    }
    auto record = EventRecord::from_event(e);
    record->set_fast_delay_ms(-1);
    events.push_back(std::move(record));
  }
  return events;
}

struct NullMouse : SyntheticMouse {
  explicit NullMouse(std::atomic<long>& n) : n_(n) {}
  Point position() override { return {}; }
  void set_position(int, int) override { ++n_; }
  void click(MouseButton) override { ++n_; }
  void press(MouseButton) override { ++n_; }
  void release(MouseButton) override { ++n_; }
  void scroll(int, int) override { ++n_; }
  std::atomic<long>& n_;
};
struct NullKeyboard : SyntheticKeyboard {
  explicit NullKeyboard(std::atomic<long>& n) : n_(n) {}
  void press(const Key&) override { ++n_; }
  void release(const Key&) override { ++n_; }
  std::atomic<long>& n_;
};
struct NullInput : InputService {
  std::atomic<long> actions{0};
  std::unique_ptr<SyntheticMouse> create_mouse() override {
    return std::make_unique<NullMouse>(actions);
  }
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override {
    return std::make_unique<NullKeyboard>(actions);
  }
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers) override { return nullptr; }
  std::unique_ptr<Listener> listen_mouse(MouseHandlers) override { return nullptr; }
};

// What a listing needs of a macro file, from nlohmann's SAX events: the
// header members, the number of elements of "events" and the sum of their
// whole "delay_ms" members.
class SummarySax : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::size_t count = 0;
  std::int64_t total_delay_ms = 0;
  std::string name;
  std::int64_t move_threshold = 5;
  bool exact = true;

  bool null() override { return value(); }
  bool boolean(bool v) override {
    if (depth_ == 1 && key_ == "exact") exact = v;
    return value();
  }
  bool number_integer(number_integer_t v) override { return number(v); }
  bool number_unsigned(number_unsigned_t v) override {
    return number(static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t v, const string_t&) override {
    return number(static_cast<std::int64_t>(v));
  }
  bool string(string_t& v) override {
    if (depth_ == 1 && key_ == "name") name = v;
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    value();
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && key_ == "events") events_depth_ = depth_ + 1;
    value();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool number(std::int64_t v) {
    if (depth_ == 1 && key_ == "move_threshold") move_threshold = v;
    if (depth_ == events_depth_ + 1 && key_ == "delay_ms") total_delay_ms += v;
    return value();
  }
  // Called for every value where it starts: an element of "events" counts.
  bool value() {
    if (depth_ == events_depth_) ++count;
    return true;
  }
  int depth_ = 0;
  int events_depth_ = -1;
  std::string key_;
};

std::uintmax_t dir_bytes(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(dir)) total += e.file_size();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int macros = 50, events = 10000, big = 1000000, listings = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--macros")) macros = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--events")) events = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--big")) big = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--listings")) listings = std::atoi(argv[i + 1]);
  }
  const test::TempDir root("corvalt-library");

  // One very large macro first, alone in its directory.
  const fs::path big_dir = root.path() / "big";
  {
    SavedMacro m{"big", make_events(big, true), 5, true};
    reset_peak();
    auto t = Clock::now();
    save_macro(m, big_dir);
    const double save_ms = ms(Clock::now() - t);
    const double save_peak = status_mib("VmHWM:");
    m.events.clear();
    m.events.shrink_to_fit();
    const double file_mib = static_cast<double>(dir_bytes(big_dir)) / (1 << 20);
    reset_peak();
    t = Clock::now();
    auto loaded = load_macro(big_dir / "big.json");
    const double load_ms = ms(Clock::now() - t);
    const double load_peak = status_mib("VmHWM:");
    if (!loaded || loaded->events.size() != static_cast<std::size_t>(big)) {
      std::fprintf(stderr, "the %d-event macro did not load whole\n", big);
      return 1;
    }
    NullInput input;
    AutoAction runner(input);
    std::atomic<bool> done{false};
    reset_peak();
    t = Clock::now();
    runner.play_macro(
        loaded->events,
        PlayRequest{.interval_ms = 0, .count = 1, .exact = true, .action_delay_ms = 0},
        [&] { done = true; });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double play_ms = ms(Clock::now() - t);
    const double play_peak = status_mib("VmHWM:");
    std::printf(
        "%d-event macro, %.1f MiB file: save %.0f ms (peak %.0f MiB), load %.0f ms (peak "
        "%.0f MiB), exact playback at delay 0 %.0f ms (%.2f us an event, %ld actions, peak "
        "%.0f MiB)\n",
        big, file_mib, save_ms, save_peak, load_ms, load_peak, play_ms, play_ms * 1000 / big,
        input.actions.load(), play_peak);
    bench::table_row("1,000,000-event macro: save / load / play",
                     bench::fmt("%.1f / %.1f s", save_ms / 1000, load_ms / 1000) +
                         bench::fmt(" / %.1f s, peak %.0f MiB", play_ms / 1000,
                                    std::max({save_peak, load_peak, play_peak})),
                     bench::fmt("file %.0f MiB", file_mib), "works");
  }
  fs::remove_all(big_dir);

  const fs::path dir = root.path() / "macros";
  {
    // Saved elsewhere and copied in: a save tells the listing what it wrote,
    // so listing the files as saved would read none of them, unlike the
    // first listing of a library saved in an earlier session.
    const fs::path saved = root.path() / "saved";
    const EventList list = make_events(events);
    for (int i = 0; i < macros; ++i)
      save_macro({"Macro " + std::to_string(i), list, 5, true}, saved);
    fs::copy(saved, dir);
    fs::remove_all(saved);
  }
  const double files_mib = static_cast<double>(dir_bytes(dir)) / (1 << 20);
  // The first listing reads every file. Files changed in the last two seconds
  // are read again at every listing (their times may not show a change yet),
  // so the later listings wait until the files are as settled as a library
  // the user saved earlier.
  double first_ms = 0, first_held = 0;
  {
    const double before = status_mib("VmRSS:");
    const auto t = Clock::now();
    auto listed = list_macros(dir);
    first_ms = ms(Clock::now() - t);
    first_held = status_mib("VmRSS:") - before;
    if (listed.size() != static_cast<std::size_t>(macros)) {
      std::fprintf(stderr, "listed %zu of %d macros\n", listed.size(), macros);
      return 1;
    }
  }
  // The reference: only reading the same files, one thread, one buffer.
  double read_ms = 0;
  {
    std::string buffer;
    FileStamp stamp;
    const auto t = Clock::now();
    for (const auto& e : fs::directory_iterator(dir)) read_text_file(e.path(), buffer, stamp);
    read_ms = ms(Clock::now() - t);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  std::vector<double> times;
  double held_mib = 0;
  for (int i = 0; i < listings; ++i) {
    const double before = status_mib("VmRSS:");
    const auto t = Clock::now();
    auto listed = list_macros(dir);
    times.push_back(ms(Clock::now() - t));
    held_mib = std::max(held_mib, status_mib("VmRSS:") - before);
    if (listed.size() != static_cast<std::size_t>(macros)) {
      std::fprintf(stderr, "listed %zu of %d macros\n", listed.size(), macros);
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "list_macros of %d macros x %d events (%.1f MiB of files): first listing %.1f ms (VmRSS "
      "grows %.1f MiB); then median %.1f ms, worst %.1f ms (%d listings), VmRSS grows %.1f MiB "
      "while a listing is held; reading the files alone %.1f ms\n",
      macros, events, files_mib, first_ms, first_held, times[times.size() / 2], times.back(),
      listings, held_mib, read_ms);
  bench::table_row("list_macros, 50 macros x 10,000 events: first / then (median)",
                   bench::fmt("%.0f / %.1f ms", first_ms, times[times.size() / 2]) +
                       bench::fmt(", holds %.0f MiB", std::max(first_held, held_mib)),
                   bench::fmt("files %.0f MiB, read alone in %.0f ms", files_mib, read_ms),
                   "< 100 ms, < 1.5x the files");

  std::vector<std::string> texts;
  for (const auto& e : fs::directory_iterator(dir)) texts.push_back(*read_text_file(e.path()));
  std::vector<double> reader_times, sax_times;
  std::size_t reader_events = 0, sax_events = 0;
  std::int64_t reader_delay = 0, sax_delay = 0;
  for (int i = 0; i < listings; ++i) {
    reader_events = sax_events = 0;
    reader_delay = sax_delay = 0;
    auto t = Clock::now();
    for (const auto& text : texts) {
      const auto summary = summarize_macro_text(text, "m");
      reader_events += summary->event_count;
      reader_delay += summary->total_delay_ms;
    }
    reader_times.push_back(ms(Clock::now() - t));
    t = Clock::now();
    for (const auto& text : texts) {
      SummarySax sax;
      if (!nlohmann::json::sax_parse(text, &sax)) return 1;
      sax_events += sax.count;
      sax_delay += sax.total_delay_ms;
    }
    sax_times.push_back(ms(Clock::now() - t));
  }
  if (reader_events != sax_events || reader_delay != sax_delay) {
    std::fprintf(stderr, "the summaries differ: %zu events, %lld ms against %zu, %lld ms\n",
                 reader_events, static_cast<long long>(reader_delay), sax_events,
                 static_cast<long long>(sax_delay));
    return 1;
  }
  std::sort(reader_times.begin(), reader_times.end());
  std::sort(sax_times.begin(), sax_times.end());
  const double reader_ms = reader_times[reader_times.size() / 2];
  const double sax_ms = sax_times[sax_times.size() / 2];
  std::printf(
      "summarising the %zu files in memory, one thread (median of %d): hand-written reader "
      "%.1f ms, nlohmann sax_parse %.1f ms (%.2fx the reader); %zu events, %lld ms of delays\n",
      texts.size(), listings, reader_ms, sax_ms, sax_ms / reader_ms, reader_events,
      static_cast<long long>(reader_delay));
  bench::table_row("summarising 50 macro files in memory, one thread (median)",
                   bench::fmt("%.1f ms", reader_ms),
                   bench::fmt("nlohmann sax_parse %.1f ms (%.1fx)", sax_ms, sax_ms / reader_ms),
                   "faster than sax_parse");
  return 0;
}
