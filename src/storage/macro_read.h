#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace corvalt
