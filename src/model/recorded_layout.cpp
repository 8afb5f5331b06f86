#include "model/recorded_layout.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

namespace corvalt {
namespace {

// The fixed text before each value and at the end: the one spelling of the
// layout, which the writer appends and the check compares.
enum Part {
  OPEN,
  DELAY,
  X,
  Y,
  BUTTON,
  PRESSED,
  KEY,
  DX,
  DY,
  FAST_DELAY,
  CLOSE,
  TRUE_TEXT,
  FALSE_TEXT
};
constexpr std::string_view PARTS[] = {"{\n      \"type\": ",
                                      ",\n      \"delay_ms\": ",
                                      ",\n      \"x\": ",
                                      ",\n      \"y\": ",
                                      ",\n      \"button\": ",
                                      ",\n      \"pressed\": ",
                                      ",\n      \"key\": ",
                                      ",\n      \"dx\": ",
                                      ",\n      \"dy\": ",
                                      ",\n      \"fast_delay_ms\": ",
                                      "\n    }",
                                      "true",
                                      "false"};

class RecordedEventText {
 public:
  RecordedEventText(std::string_view t, std::size_t i)
      : p_(t.data() + i), end_(t.data() + t.size()) {}

  std::size_t match(std::int64_t& delay) {
    const char* const begin = p_;
    if (!lit(OPEN) || !plain_string() || !lit(DELAY) || !whole(&delay) || !lit(X) || !whole() ||
        !lit(Y) || !whole() || !lit(BUTTON) || !plain_string() || !lit(PRESSED) ||
        !(lit(TRUE_TEXT) || lit(FALSE_TEXT)) || !lit(KEY) || !plain_string() || !lit(DX) ||
        !whole() || !lit(DY) || !whole())
      return 0;
    if (lit(FAST_DELAY) && !whole()) return 0;
    return lit(CLOSE) ? static_cast<std::size_t>(p_ - begin) : 0;
  }

 private:
  // Fixed text: a compare of a length known once inlined, which the
  // compiler unrolls.
  bool lit(Part part) {
    const std::string_view text = PARTS[part];
    if (end_ - p_ < static_cast<std::ptrdiff_t>(text.size()) ||
        std::memcmp(p_, text.data(), text.size()) != 0)
      return false;
    p_ += text.size();
    return true;
  }

  bool plain_string() {
    if (p_ == end_ || *p_ != '"') return false;
    for (++p_; p_ != end_; ++p_) {
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }

  // A whole number as JSON spells it: no leading zero, 19 digits at most
  // (every 64-bit value the writer writes); `value` gets it when it fits 64
  // bits.
  bool whole(std::int64_t* value = nullptr) {
    const char* const begin = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    const char* const digits = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    if (p_ == digits || p_ - digits > 19 || (*digits == '0' && p_ - digits > 1)) return false;
    if (!value) return true;
    const auto r = std::from_chars(begin, p_, *value);
    return r.ec == std::errc() && r.ptr == p_;
  }

  const char* p_;
  const char* const end_;
};

}  // namespace

bool is_plain_ascii(std::string_view s) {
  for (const char c : s)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

bool fits_recorded_layout(const EventFields& f) {
  return f.is_object && f.well_typed && f.x && f.y && is_plain_ascii(f.unknown_kind) &&
         is_plain_ascii(f.unknown_button) && is_plain_ascii(f.key);
}

void append_recorded_event(std::string& out, const EventFields& f,
                           std::optional<std::int64_t> fast_delay_ms) {
  auto number = [&](std::int64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  };
  auto string = [&](std::string_view v) {
    out += '"';
    out += v;
    out += '"';
  };
  out += PARTS[OPEN];
  string(kind_word(f));
  out += PARTS[DELAY];
  number(f.delay_ms);
  out += PARTS[X];
  number(*f.x);
  out += PARTS[Y];
  number(*f.y);
  out += PARTS[BUTTON];
  string(button_word(f));
  out += PARTS[PRESSED];
  out += PARTS[f.pressed ? TRUE_TEXT : FALSE_TEXT];
  out += PARTS[KEY];
  string(f.key);
  out += PARTS[DX];
  number(f.dx);
  out += PARTS[DY];
  number(f.dy);
  if (fast_delay_ms) {
    out += PARTS[FAST_DELAY];
    number(*fast_delay_ms);
  }
  out += PARTS[CLOSE];
}

std::size_t recorded_event_length(std::string_view t, std::size_t i, std::int64_t& delay) {
  return RecordedEventText(t, i).match(delay);
}

}  // namespace corvalt
