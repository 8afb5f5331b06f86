#include "storage/json_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>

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

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at s[i]; -1 when they are not that.
long hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int h = hex_value(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Checks the string that starts at s[i] (a '"') as the parser does: escapes,
// surrogate pairs, no control characters, and UTF-8 without overlong forms,
// surrogates or values past U+10FFFF. Moves i past it.
bool check_string(std::string_view s, std::size_t& i) {
  const std::size_t n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    return k < n && byte(k) >= lo && byte(k) <= hi;
  };
  ++i;
  while (i < n) {
    const unsigned char c = byte(i);
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= n) return false;
      switch (s[i + 1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          i += 2;
          continue;
        case 'u': {
          const long cp = hex4(s, i + 2);
          if (cp < 0 || (cp >= 0xdc00 && cp <= 0xdfff)) return false;
          i += 6;
          if (cp >= 0xd800 && cp <= 0xdbff) {
            if (i + 1 >= n || s[i] != '\\' || s[i + 1] != 'u') return false;
            const long low = hex4(s, i + 2);
            if (low < 0xdc00 || low > 0xdfff) return false;
            i += 6;
          }
          continue;
        }
        default:
          return false;
      }
    }
    if (c < 0x20) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      len = in(i + 1, 0x80, 0xbf) ? 2 : 0;
    } else if (c == 0xe0) {
      len = in(i + 1, 0xa0, 0xbf) && in(i + 2, 0x80, 0xbf) ? 3 : 0;
    } else if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef) {
      len = in(i + 1, 0x80, 0xbf) && in(i + 2, 0x80, 0xbf) ? 3 : 0;
    } else if (c == 0xed) {
      len = in(i + 1, 0x80, 0x9f) && in(i + 2, 0x80, 0xbf) ? 3 : 0;
    } else if (c == 0xf0) {
      len = in(i + 1, 0x90, 0xbf) && in(i + 2, 0x80, 0xbf) && in(i + 3, 0x80, 0xbf) ? 4 : 0;
    } else if (c >= 0xf1 && c <= 0xf3) {
      len = in(i + 1, 0x80, 0xbf) && in(i + 2, 0x80, 0xbf) && in(i + 3, 0x80, 0xbf) ? 4 : 0;
    } else if (c == 0xf4) {
      len = in(i + 1, 0x80, 0x8f) && in(i + 2, 0x80, 0xbf) && in(i + 3, 0x80, 0xbf) ? 4 : 0;
    }
    if (len == 0) return false;
    i += len;
  }
  return false;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Checks the number that starts at s[i] and moves i past it. The parser
// refuses a number too large for a double, and takes one too small as zero.
bool check_number(std::string_view s, std::size_t& i) {
  const std::size_t n = s.size();
  const std::size_t begin = i;
  if (s[i] == '-') ++i;
  if (i >= n || !is_digit(s[i])) return false;
  // The decimal order of magnitude of the digits before any exponent.
  std::int64_t order = 0;
  bool nonzero = false;
  if (s[i] == '0') {
    ++i;
  } else {
    nonzero = true;
    while (i < n && is_digit(s[i])) ++i, ++order;
  }
  bool integer = true;
  if (i < n && s[i] == '.') {
    integer = false;
    ++i;
    if (i >= n || !is_digit(s[i])) return false;
    while (i < n && is_digit(s[i])) {
      if (!nonzero) {
        if (s[i] == '0')
          --order;
        else
          nonzero = true;
      }
      ++i;
    }
  }
  std::int64_t exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    integer = false;
    ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= n || !is_digit(s[i])) return false;
    while (i < n && is_digit(s[i])) {
      if (exponent < 1'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  // Integers of up to 19 digits fit 64 bits; anything else becomes a double.
  if (integer && i - begin <= 19) return true;
  if (!nonzero) return true;
  double d = 0;
  const auto r = std::from_chars(s.data() + begin, s.data() + i, d);
  if (r.ec == std::errc()) return std::isfinite(d);
  return order + exponent <= 0;  // out of range: too large, or too small
}

// Whether `text` is one JSON value as the parser reads it (optional UTF-8
// byte order mark, white space around, nothing else after it but what
// follows a NUL byte), nested no
// deeper than `max_depth`.
bool is_json_text(std::string_view s, std::size_t max_depth) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  if (n >= 3 && s.substr(0, 3) == "\xef\xbb\xbf") i = 3;
  auto skip_space = [&] {
    while (i < n && is_json_space(s[i])) ++i;
  };
  auto literal = [&](std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  std::string open;  // the containers around the current point
  enum class Want { value, key, after_value } want = Want::value;
  for (;;) {
    skip_space();
    if (want == Want::after_value) {
      // The parser takes a NUL byte for the end of the text.
      if (open.empty()) return i == n || s[i] == '\0';
      if (i >= n) return false;
      if (s[i] == ',') {
        ++i;
        want = open.back() == '{' ? Want::key : Want::value;
      } else if (s[i] == (open.back() == '{' ? '}' : ']')) {
        ++i;
        open.pop_back();
      } else {
        return false;
      }
      continue;
    }
    if (i >= n) return false;
    if (want == Want::key) {
      if (s[i] != '"' || !check_string(s, i)) return false;
      skip_space();
      if (i >= n || s[i] != ':') return false;
      ++i;
      want = Want::value;
      continue;
    }
    want = Want::after_value;
    switch (s[i]) {
      case '{':
      case '[': {
        if (open.size() >= max_depth) return false;
        const char c = s[i++];
        skip_space();
        if (i < n && s[i] == (c == '{' ? '}' : ']')) {
          ++i;
        } else {
          open.push_back(c);
          want = c == '{' ? Want::key : Want::value;
        }
        break;
      }
      case '"':
        if (!check_string(s, i)) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (s[i] != '-' && !is_digit(s[i])) return false;
        if (!check_number(s, i)) return false;
    }
  }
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
  // O_NONBLOCK so that opening a FIFO never waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  stamp = stamp_of(st);
  std::string text;
  try {
    if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
  } catch (...) {
    ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  return text;
}

bool is_valid_json(std::string_view text) {
  try {
    return is_json_text(text, MAX_JSON_DEPTH);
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
