#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvalt {

// Containers nested deeper than this make a file unreadable: nothing the
// program writes comes close, and recursive work on such a value (copying,
// writing) could exhaust the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// The whole content of a regular file; nothing for a missing or unreadable
// file, a directory, or a FIFO or device (which could block or never end).
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Parses JSON text. Nothing for invalid JSON (invalid UTF-8 included: the
// parser rejects it, so every string read holds valid UTF-8) and for nesting
// deeper than MAX_JSON_DEPTH. Never throws.
std::optional<nlohmann::ordered_json> parse_json(const std::string& text);

}  // namespace corvalt
