#pragma once

// A strict single-pass reader of JSON text that accepts exactly what the JSON
// parser accepts, and tells a handler where each key and value lies without
// building anything. Internal to the storage layer.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvalt::json_walk {

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Past the white space from s[i]. Files are indented, so runs of spaces are
// common: they are skipped sixteen bytes at a time.
[[gnu::noinline]] inline std::size_t skip_space_from(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
#if defined(__SSE2__)
  while (i + 16 <= n && is_space(s[i])) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i sp = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(sp)) & 0xffffu;
    if (other != 0) return i + static_cast<std::size_t>(__builtin_ctz(other));
    i += 16;
  }
#endif
  while (i < n && is_space(s[i])) ++i;
  return i;
}

// The same, inline for the common cases: no space, or the one after a colon.
[[gnu::always_inline]] inline std::size_t skip_space(std::string_view s, std::size_t i) {
  // Every white space character is below '!'.
  if (i < s.size() && static_cast<unsigned char>(s[i]) > ' ') return i;
  if (i + 1 < s.size() && s[i] == ' ' && static_cast<unsigned char>(s[i + 1]) > ' ') return i + 1;
  return skip_space_from(s, i);
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at s[i]; -1 when they are not that.
inline long hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int h = hex_value(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

#if defined(__SSE2__)
// Of the sixteen bytes at p, those a plain ASCII string cannot simply run
// through, as bits: a quote, a backslash, and (by a signed compare below
// 0x20) control characters and bytes of 0x80 and above.
inline unsigned string_stops(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stop = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

// Checks the rest of a string from s[i], inside it, as the parser does:
// escapes, surrogate pairs, no control characters, and UTF-8 without overlong
// forms, surrogates or values past U+10FFFF. Moves i past its closing quote;
// sets `escaped` when it meets an escape.
[[gnu::noinline]] inline bool check_string_from(std::string_view s, std::size_t& i, bool& escaped) {
  const std::size_t n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    return k < n && byte(k) >= lo && byte(k) <= hi;
  };
  while (i < n) {
#if defined(__SSE2__)
    // Plain ASCII runs sixteen bytes at a time.
    while (i + 16 <= n) {
      if (const unsigned mask = string_stops(s.data() + i); mask != 0) {
        i += static_cast<std::size_t>(__builtin_ctz(mask));
        break;
      }
      i += 16;
    }
    if (i >= n) break;
#endif
    const unsigned char c = byte(i);
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      escaped = true;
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

// Checks the string that starts at s[i] (a '"') and moves i past it.
// `escaped` tells whether it held an escape. Names and values in macro files
// are short plain ASCII: those are done here, the rest by check_string_from.
[[gnu::always_inline]] inline bool check_string(std::string_view s, std::size_t& i, bool& escaped) {
  escaped = false;
  ++i;
#if defined(__SSE2__)
  if (i + 16 <= s.size()) {
    if (const unsigned mask = string_stops(s.data() + i); mask != 0) {
      const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (s[k] == '"') {
        i = k + 1;
        return true;
      }
    }
  }
#endif
  return check_string_from(s, i, escaped);
}

// Checks the number that starts at s[i] and moves i past it. The parser
// refuses a number too large for a double, and takes one too small as zero.
[[gnu::noinline]] inline bool check_number_from(std::string_view s, std::size_t& i) {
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

// The same, inline for the common case: a short whole number.
[[gnu::always_inline]] inline bool check_number(std::string_view s, std::size_t& i) {
  const std::size_t n = s.size();
  const std::size_t first = i + (s[i] == '-');
  std::size_t k = first;
  for (const std::size_t end = std::min(n, first + 18); k < end && is_digit(s[k]);) ++k;
  // One digit or more, no leading zero, and nothing after that makes it
  // longer, a fraction or an exponent.
  if (k > first && (k == first + 1 || s[first] != '0') &&
      (k == n || (!is_digit(s[k]) && s[k] != '.' && s[k] != 'e' && s[k] != 'E'))) {
    i = k;
    return true;
  }
  return check_number_from(s, i);
}

// Calls nothing: for a plain check.
struct NoHandler {
  void key(std::size_t /*depth*/, std::size_t /*begin*/, std::size_t /*end*/, bool /*escaped*/) {}
  void scalar(std::size_t /*depth*/, std::size_t /*begin*/, std::size_t /*end*/) {}
  void open(std::size_t /*depth*/, std::size_t /*begin*/, char /*bracket*/) {}
  void close(std::size_t /*depth*/, std::size_t /*end*/) {}
  std::size_t checked_object(std::size_t /*depth*/, std::size_t /*begin*/) { return 0; }
};

// Whether `s` is one JSON value as the parser reads it (optional UTF-8 byte
// order mark, white space around, nothing else after it but what follows a
// NUL byte), nested no deeper than `max_depth`. On the way it tells `h`:
//  - key(depth, begin, end, escaped): a member's name, s[begin, end) with its
//    quotes, in an object at `depth` (the top value is at depth 0, so the top
//    object's members are at depth 1);
//  - scalar(depth, begin, end): a string, number or literal at `depth`;
//  - open(depth, begin, bracket) and close(depth, end): an object or array
//    at `depth`, from s[begin] to just before s[end];
//  - checked_object(depth, begin), first, for an object at `depth`: a handler
//    that knows a layout may check the whole object itself and return the
//    index just past it, and is then told nothing more of it; 0 leaves it to
//    the walk.
// A handler's findings count only when the text turns out valid.
template <typename Handler>
bool walk(std::string_view s, std::size_t max_depth, Handler& h) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  if (n >= 3 && s.substr(0, 3) == "\xef\xbb\xbf") i = 3;
  auto literal = [&](std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  std::string open;  // the containers around the current point
  enum class Want { value, key, after_value } want = Want::value;
  for (;;) {
    i = skip_space(s, i);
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
        h.close(open.size(), i);
      } else {
        return false;
      }
      continue;
    }
    if (i >= n) return false;
    if (want == Want::key) {
      const std::size_t begin = i;
      bool escaped = false;
      if (s[i] != '"' || !check_string(s, i, escaped)) return false;
      h.key(open.size(), begin, i, escaped);
      i = skip_space(s, i);
      if (i >= n || s[i] != ':') return false;
      ++i;
      want = Want::value;
      continue;
    }
    want = Want::after_value;
    const std::size_t begin = i;
    switch (s[i]) {
      case '{':
      case '[': {
        if (open.size() >= max_depth) return false;
        if (s[i] == '{') {
          if (const std::size_t end = h.checked_object(open.size(), i); end != 0) {
            i = end;
            continue;
          }
        }
        const char c = s[i++];
        h.open(open.size(), begin, c);
        i = skip_space(s, i);
        if (i < n && s[i] == (c == '{' ? '}' : ']')) {
          ++i;
          h.close(open.size(), i);
        } else {
          open.push_back(c);
          want = c == '{' ? Want::key : Want::value;
        }
        continue;
      }
      case '"': {
        bool escaped = false;
        if (!check_string(s, i, escaped)) return false;
        break;
      }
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
    h.scalar(open.size(), begin, i);
  }
}

}  // namespace corvalt::json_walk
