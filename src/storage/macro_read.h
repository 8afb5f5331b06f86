#pragma once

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

}  // namespace corvalt
