#include "storage/json_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "storage/json_walk.h"

namespace corvalt {
namespace {

// The deepest nesting of brackets outside strings. For valid JSON this is the
// exact depth of the value; for anything else the parser fails regardless.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return stamp_of(st);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  FileStamp stamp;
  return read_text_file(path, stamp);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path, FileStamp& stamp) {
  std::string text;
  if (!read_text_file(path, text, stamp)) return std::nullopt;
  return text;
}

bool read_text_file(const std::filesystem::path& path, std::string& text, FileStamp& stamp) {
  // O_NONBLOCK so that opening a FIFO never waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  stamp = stamp_of(st);
  try {
    // Straight into the text, sized as the file was; a file that grows
    // meanwhile is read on to its end.
    std::size_t got = 0;
    text.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1);
    for (;;) {
      if (got == text.size()) text.resize(got + 65536);
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return false;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  } catch (...) {
    ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

bool is_valid_json(std::string_view text) {
  try {
    json_walk::NoHandler none;
    return json_walk::walk(text, MAX_JSON_DEPTH, none);
  } catch (...) {
    return false;
  }
}

std::optional<nlohmann::ordered_json> parse_json(const std::string& text) {
  try {
    if (!nesting_within(text, MAX_JSON_DEPTH)) return std::nullopt;
    auto value = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace corvalt
