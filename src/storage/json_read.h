#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvalt {

// Containers nested deeper than this make a file unreadable: nothing the
// program writes comes close, and recursive work on such a value (copying,
// writing) could exhaust the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// The whole content of a regular file; nothing for a missing or unreadable
// file, a directory, or a FIFO or device (which could block or never end).
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// What tells one version of a file from another: a file that is replaced or
// written to gets another stamp.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (through links); nothing for anything else.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// As read_text_file, with the stamp of the file as it was read.
std::optional<std::string> read_text_file(const std::filesystem::path& path, FileStamp& stamp);
// As above, into `text`, whose memory is reused; false when it cannot be read.
bool read_text_file(const std::filesystem::path& path, std::string& text, FileStamp& stamp);

// Whether parse_json would read the text, without building its value.
bool is_valid_json(std::string_view text);

// Parses JSON text. Nothing for invalid JSON (invalid UTF-8 included: the
// parser rejects it, so every string read holds valid UTF-8) and for nesting
// deeper than MAX_JSON_DEPTH. Never throws.
std::optional<nlohmann::ordered_json> parse_json(const std::string& text);

}  // namespace corvalt
