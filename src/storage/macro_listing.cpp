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
};
std::mutex cache_mutex;
std::map<std::string, std::map<std::string, CachedSummary>> summary_cache;
std::atomic<std::uint64_t> files_read{0};

}  // namespace

void note_written_macro(const fs::path& dir, const std::string& file_name,
                        const SavedMacro& macro) {
  const fs::path path = dir / file_name;
  MacroSummary summary = summarize(macro);
  // The file holds the records only, as a read of it counts them.
  summary.event_count = static_cast<std::size_t>(
      std::count_if(macro.events.begin(), macro.events.end(), [](const auto& e) { return !!e; }));
  summary.path = path;
  const auto stamp = file_stamp(path);
  std::lock_guard lock(cache_mutex);
  auto& cached = summary_cache[dir.string()];
  if (!stamp) {
    cached.erase(file_name);
    return;
  }
  cached[file_name] = CachedSummary{*stamp, true, std::move(summary)};
}

std::uint64_t listing_files_read() {
  return files_read.load();
}

std::vector<MacroSummary> list_macros(const fs::path& dir) {
  std::vector<MacroSummary> result;
  try {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return result;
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

    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    std::lock_guard lock(cache_mutex);
    auto& cached = summary_cache[dir.string()];
    struct Listed {
      std::string name;
      CachedSummary entry;
    };
    std::vector<Listed> listed;
    std::vector<std::size_t> to_read;
    std::int64_t bytes_to_read = 0;
    for (auto& name : names) {
      const auto stamp = file_stamp(dir / name);
      if (!stamp) continue;
      CachedSummary entry;
      if (auto c = cached.find(name);
          c != cached.end() && c->second.reusable && c->second.stamp == *stamp) {
        entry = std::move(c->second);
      } else {
        to_read.push_back(listed.size());
        bytes_to_read += stamp->size;
      }
      listed.push_back({std::move(name), std::move(entry)});
    }

    // Reading is most of a listing's time: a large library is read by a few
    // threads at once, each with one buffer for all its files.
    std::atomic<std::size_t> next{0};
    auto read_some = [&] {
      std::string buffer;
      for (std::size_t k; (k = next.fetch_add(1)) < to_read.size();) {
        Listed& l = listed[to_read[k]];
        files_read.fetch_add(1, std::memory_order_relaxed);
        try {
          l.entry.summary = summarize_macro_file(dir / l.name, buffer, l.entry.stamp);
          l.entry.reusable =
              std::max(l.entry.stamp.modified_ns, l.entry.stamp.changed_ns) < now_ns - RECENT_NS;
        } catch (...) {
          l.entry.summary.reset();
          l.entry.reusable = false;
        }
      }
    };
    constexpr std::int64_t BYTES_FOR_THREADS = 4 << 20;
    const std::size_t threads =
        bytes_to_read < BYTES_FOR_THREADS
            ? 1
            : std::min<std::size_t>({to_read.size(), std::thread::hardware_concurrency(), 4});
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

    std::map<std::string, CachedSummary> seen;
    for (auto& l : listed) {
      if (l.entry.summary) result.push_back(*l.entry.summary);
      seen.emplace(std::move(l.name), std::move(l.entry));
    }
    cached = std::move(seen);
  } catch (...) {
  }
  return result;
}

}  // namespace corvalt
