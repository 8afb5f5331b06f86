#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/event_record.h"

namespace corvalt {

struct SavedMacro {
  std::string name;
  EventList events;
  std::int64_t move_threshold = 5;
  bool exact = true;
};

// What a listing of the library shows of a saved macro: its file's header,
// how many events it holds and the sum of their delays. `path` is the file
// it was read from, for load_macro.
struct MacroSummary {
  std::string name;
  std::int64_t move_threshold = 5;
  bool exact = true;
  std::size_t event_count = 0;
  std::int64_t total_delay_ms = 0;
  std::filesystem::path path;
};

MacroSummary summarize(const SavedMacro& macro);

// ~/.corvalt/macros, formed the first time it is asked for.
const std::filesystem::path& macro_dir();

// The file name of a macro: characters that are not letters, characters with
// a numeric value, "_", "-" or a space become "_"; spaces trimmed; "macro"
// when nothing is left; ".json" appended.
std::string filename(const std::string& name);

// The file's object: "name", "move_threshold", "exact", "events" in this
// order; each event as its record holds it.
nlohmann::ordered_json macro_to_json(const SavedMacro& macro);
// The file's text: to_json_text(macro_to_json(macro)), written without
// building the whole value.
std::string macro_text(const SavedMacro& macro);

// Throws StorageError on a failure to create the directory or write the file.
void save_macro(const SavedMacro& macro);
void save_macro(const SavedMacro& macro, const std::filesystem::path& dir);
// Never throws; absent for a file that is not a readable macro file.
std::optional<SavedMacro> load_macro(const std::filesystem::path& path);
// As above, telling `progress` from time to time the share (0 to 1) of the
// work done; it is called on the calling thread.
using MacroProgress = std::function<void(double share)>;
void save_macro(const SavedMacro& macro, const std::filesystem::path& dir,
                const MacroProgress& progress);
std::optional<SavedMacro> load_macro(const std::filesystem::path& path,
                                     const MacroProgress& progress);
// Parses macro file text; `stem` names a macro without a "name" member.
std::optional<SavedMacro> macro_from_text(const std::string& text, const std::string& stem);
// The summary of macro file text, as summarize(*macro_from_text(text, stem))
// gives it, without building the events.
std::optional<MacroSummary> summarize_macro_text(std::string_view text, const std::string& stem);
// The readable macro files of the directory in byte order of their names;
// files that are not readable macro files are left out. A file unchanged
// since the last listing is not read again.
std::vector<MacroSummary> list_macros();
std::vector<MacroSummary> list_macros(const std::filesystem::path& dir);
// Throws StorageError when an existing file cannot be removed.
void delete_macro(const std::string& name);
void delete_macro(const std::string& name, const std::filesystem::path& dir);
// Removes the file a listing read (MacroSummary::path), whatever name its
// "name" member gives; the same errors as delete_macro.
void delete_macro_file(const std::filesystem::path& path);

}  // namespace corvalt
