#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "storage/json_read.h"
#include "storage/macro_library.h"
#include "storage/macro_read.h"

// Listing the library: the files' summaries, read by a few threads at once
// for a large library, and kept between listings for files that did not change.

namespace corvalt {

namespace fs = std::filesystem;

std::vector<MacroSummary> list_macros() {
  return list_macros(macro_dir());
}

namespace {

// The summaries of the files listed last, by path: refreshing the drop-down
// or opening the saved-macros list then reads only the files that changed.
// File times are coarse (a clock tick, two seconds on some file systems), so
// a file changed in place within one tick of a read would keep its stamp: a
// file changed that recently is read again at the next listing. A file this
// program has just written is the exception: its summary is what the save
// wrote, taken with the stamp right after the file took its place (only a
// rewrite by another program to the same size within that tick would go
// unseen).
constexpr std::int64_t RECENT_NS = 2'000'000'000;

struct CachedSummary {
  FileStamp stamp;
  bool reusable = false;
  std::optional<MacroSummary> summary;
  // library_changes() after the save that noted it; 0 for a summary read.
  std::uint64_t noted = 0;
};
std::mutex cache_mutex;
std::map<std::string, std::map<std::string, CachedSummary>> summary_cache;
std::atomic<std::uint64_t> files_read{0};
std::atomic<std::uint64_t> changes{0};

std::mutex hook_mutex;
std::function<void(const fs::path&)> read_hook;

}  // namespace

void note_library_changed() {
  changes.fetch_add(1);
}

std::uint64_t library_changes() {
  return changes.load();
}

void set_listing_read_hook(std::function<void(const fs::path&)> hook) {
  std::lock_guard lock(hook_mutex);
  read_hook = std::move(hook);
}

void note_written_macro(const fs::path& dir, const std::string& file_name,
                        const SavedMacro& macro) {
  const fs::path path = dir / file_name;
  MacroSummary summary = summarize(macro);
  // The file holds the records only, as a read of it counts them.
  summary.event_count = static_cast<std::size_t>(
      std::count_if(macro.events.begin(), macro.events.end(), [](const auto& e) { return !!e; }));
  summary.path = path;
  const auto stamp = file_stamp(path);
  const std::uint64_t noted = changes.fetch_add(1) + 1;
  std::lock_guard lock(cache_mutex);
  auto& cached = summary_cache[dir.string()];
  if (!stamp) {
    cached.erase(file_name);
    return;
  }
  cached[file_name] = CachedSummary{*stamp, true, std::move(summary), noted};
}

std::uint64_t listing_files_read() {
  return files_read.load();
}

struct MacroListing::Plan {
  fs::path dir;
  std::uint64_t changes_seen = 0;
  std::int64_t now_ns = 0;
  struct Listed {
    std::string name;
    CachedSummary entry;
  };
  std::vector<Listed> listed;
  std::vector<std::size_t> to_read;
  std::int64_t bytes_to_read = 0;
};

MacroListing::MacroListing(const fs::path& dir) : plan_(std::make_unique<Plan>()) {
  Plan& p = *plan_;
  p.dir = dir;
  p.changes_seen = changes.load();
  try {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
      std::error_code sec;
      if (!it->is_regular_file(sec)) continue;
      names.push_back(name);
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(names.begin(), names.end());

    p.now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::lock_guard lock(cache_mutex);
    const auto& cached = summary_cache[dir.string()];
    for (auto& name : names) {
      const auto stamp = file_stamp(dir / name);
      if (!stamp) continue;
      CachedSummary entry;
      // Copied, not taken: another listing of the directory may plan
      // before this one finishes.
      if (auto c = cached.find(name);
          c != cached.end() && c->second.reusable && c->second.stamp == *stamp) {
        entry = c->second;
      } else {
        p.to_read.push_back(p.listed.size());
        p.bytes_to_read += stamp->size;
      }
      p.listed.push_back({std::move(name), std::move(entry)});
    }
  } catch (...) {
    p.listed.clear();
    p.to_read.clear();
  }
}

MacroListing::~MacroListing() = default;

bool MacroListing::needs_reading() const {
  return !plan_->to_read.empty();
}

std::uint64_t MacroListing::changes_seen() const {
  return plan_->changes_seen;
}

void MacroListing::read(const std::atomic<bool>* stop) {
  Plan& p = *plan_;
  std::function<void(const fs::path&)> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = read_hook;
  }
  // Reading is most of a listing's time: a large library is read by a few
  // threads at once, each with one buffer for all its files.
  std::atomic<std::size_t> next{0};
  auto read_some = [&] {
    std::string buffer;
    for (std::size_t k; (k = next.fetch_add(1)) < p.to_read.size();) {
      if (stop && stop->load()) return;
      auto& l = p.listed[p.to_read[k]];
      const fs::path path = p.dir / l.name;
      if (hook) hook(path);
      files_read.fetch_add(1, std::memory_order_relaxed);
      try {
        l.entry.summary = summarize_macro_file(path, buffer, l.entry.stamp);
        l.entry.reusable =
            std::max(l.entry.stamp.modified_ns, l.entry.stamp.changed_ns) < p.now_ns - RECENT_NS;
      } catch (...) {
        l.entry.summary.reset();
        l.entry.reusable = false;
      }
    }
  };
  constexpr std::int64_t BYTES_FOR_THREADS = 4 << 20;
  const std::size_t threads =
      p.bytes_to_read < BYTES_FOR_THREADS
          ? 1
          : std::min<std::size_t>({p.to_read.size(), std::thread::hardware_concurrency(), 4});
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(read_some);
    } catch (...) {
      break;  // no thread to spare: this one reads the rest
    }
  }
  read_some();
  for (auto& h : helpers) h.join();
}

std::vector<MacroSummary> MacroListing::finish() {
  Plan& p = *plan_;
  std::vector<MacroSummary> result;
  try {
    std::map<std::string, CachedSummary> seen;
    for (auto& l : p.listed) {
      if (l.entry.summary) result.push_back(*l.entry.summary);
      seen.emplace(std::move(l.name), std::move(l.entry));
    }
    std::lock_guard lock(cache_mutex);
    auto& cached = summary_cache[p.dir.string()];
    // A save noted while this listing read keeps its summary: it is newer
    // than what this listing saw of that file.
    for (auto& [name, entry] : cached)
      if (entry.noted > p.changes_seen) seen[name] = std::move(entry);
    cached = std::move(seen);
  } catch (...) {
  }
  return result;
}

std::vector<MacroSummary> list_macros(const fs::path& dir) {
  MacroListing listing(dir);
  listing.read();
  return listing.finish();
}

}  // namespace corvalt
