#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/json_read.h"
#include "storage/macro_library.h"

namespace corvalt {

// The summary of the macro file at `path` (with `path` set), or nothing for a
// file that is not a readable macro file. `text` is a buffer the caller
// reuses from file to file; `stamp` gets the file's stamp as it was read.
std::optional<MacroSummary> summarize_macro_file(const std::filesystem::path& path,
                                                 std::string& text, FileStamp& stamp);

// A save has just written `macro` to the file `file_name` in `dir`: the
// listing takes its summary as the file stands now instead of reading the
// file again (a long recording's file takes seconds to read).
void note_written_macro(const std::filesystem::path& dir, const std::string& file_name,
                        const SavedMacro& macro);

// How many files the listings have read since the program started.
std::uint64_t listing_files_read();

// Counts the changes this program made to the library (saves, deletes): a
// listing begun before the latest change may lack it.
std::uint64_t library_changes();
void note_library_changed();

// A listing of a directory in its three steps, for a caller that reads on
// another thread: list_macros(dir) plans, reads and finishes one. Planning
// (the names, their stamps, the summaries of unchanged files) and finishing
// (the result, kept for the next listing) touch no file's contents; read()
// reads the files that changed, which for a long recording takes seconds,
// and holds no lock, so it may run on any thread while listings plan and
// finish on another.
class MacroListing {
 public:
  explicit MacroListing(const std::filesystem::path& dir);
  ~MacroListing();
  MacroListing(const MacroListing&) = delete;
  MacroListing& operator=(const MacroListing&) = delete;

  // Whether some file must be read.
  bool needs_reading() const;
  // library_changes() when this was planned.
  std::uint64_t changes_seen() const;
  // Reads what needs reading; returns early, leaving the listing unfinished,
  // once `stop` is set (it is looked at between files).
  void read(const std::atomic<bool>* stop = nullptr);
  // The summaries in byte order of the file names; keeps them for the next
  // listing. Once only, after read() if needs_reading(); a file left unread
  // by a stop is missing from them and is read at the next listing.
  std::vector<MacroSummary> finish();

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

// For tests: called on the reading thread before each file a listing reads
// (empty: none), so that a test can hold a listing deterministically.
void set_listing_read_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace corvalt
