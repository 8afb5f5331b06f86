#include "model/event_record.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/recorded_layout.h"

namespace corvalt {
namespace {

using json = nlohmann::ordered_json;

// A member's value as far as the fields need it: containers only count as
// the wrong type. `str` views the text or the JSON value it came from.
struct Scalar {
  enum class Kind { string, integer, unsigned_integer, floating, boolean, null, container, unread };
  Kind kind = Kind::null;
  std::string_view str;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  bool b = false;
};

Scalar scalar_of(const json& v) {
  Scalar s;
  switch (v.type()) {
    case json::value_t::string:
      s.kind = Scalar::Kind::string;
      s.str = v.get_ref<const std::string&>();
      break;
    case json::value_t::number_integer:
      s.kind = Scalar::Kind::integer;
      s.i = v.get<std::int64_t>();
      break;
    case json::value_t::number_unsigned:
      s.kind = Scalar::Kind::unsigned_integer;
      s.u = v.get<std::uint64_t>();
      break;
    case json::value_t::number_float:
      s.kind = Scalar::Kind::floating;
      s.d = v.get<double>();
      break;
    case json::value_t::boolean:
      s.kind = Scalar::Kind::boolean;
      s.b = v.get<bool>();
      break;
    case json::value_t::null:
    case json::value_t::discarded:
      break;
    default:
      s.kind = Scalar::Kind::container;
  }
  return s;
}

// A number as the JSON parser reads it: a fraction or an exponent makes a
// double, as does an integer too large for 64 bits.
Scalar number_of(std::string_view t) {
  Scalar s;
  s.kind = Scalar::Kind::unread;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (t.find_first_of(".eE") == std::string_view::npos) {
    if (!t.empty() && t[0] == '-') {
      if (auto r = std::from_chars(first, last, s.i); r.ec == std::errc() && r.ptr == last) {
        s.kind = Scalar::Kind::integer;
        return s;
      }
    } else if (auto r = std::from_chars(first, last, s.u); r.ec == std::errc() && r.ptr == last) {
      s.kind = Scalar::Kind::unsigned_integer;
      return s;
    }
  }
  // Out of range (a huge exponent, say): left to the JSON parser, which
  // makes it infinite or zero as its own rules say.
  if (std::from_chars(first, last, s.d).ec != std::errc()) return s;
  s.kind = Scalar::Kind::floating;
  return s;
}

// A number as a whole number of type T, truncated toward zero; nothing when
// the value is not a number or does not fit.
template <typename T>
std::optional<T> whole(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::unsigned_integer:
      if (v.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
      return static_cast<T>(v.u);
    case Scalar::Kind::integer:
      if (v.i < std::numeric_limits<T>::min() || v.i > std::numeric_limits<T>::max())
        return std::nullopt;
      return static_cast<T>(v.i);
    case Scalar::Kind::floating: {
      const double d = std::trunc(v.d);
      // -min() is a power of two, exact as a double, and the first value past
      // max(); max() itself may round up when converted (int64), or be exact (int).
      const double limit = -static_cast<double>(std::numeric_limits<T>::min());
      if (!std::isfinite(d) || d < -limit || d >= limit) return std::nullopt;
      return static_cast<T>(d);
    }
    default:
      return std::nullopt;
  }
}

struct FastDelay {
  bool present = false;
  std::int64_t value = -1;
};

// The members the fields read, as bits, to tell a repeated one.
enum : unsigned {
  TYPE = 1,
  DELAY = 2,
  PRESSED = 4,
  BUTTON = 8,
  X = 16,
  Y = 32,
  DX = 64,
  DY = 128,
  KEY = 256,
  FAST = 512
};

// Applies one member; returns false for a member already seen.
bool apply(EventFields& f, FastDelay& fast, unsigned& seen, std::string_view name,
           const Scalar& v) {
  auto str = [&](std::string& out) {
    if (v.kind == Scalar::Kind::string)
      out.assign(v.str);
    else
      f.well_typed = false;
  };
  auto num = [&]<typename T>(T& out) {
    if (auto w = whole<T>(v))
      out = *w;
    else
      f.well_typed = false;
  };
  auto opt = [&](std::optional<int>& out) {
    if (auto w = whole<int>(v))
      out = *w;
    else
      f.well_typed = false;
  };
  unsigned bit = 0;
  if (name == "type") {
    bit = TYPE;
    std::string word;
    str(word);
    f.kind = parse_event_kind(word);
    f.unknown_kind = f.kind == EventKind::Unknown ? std::move(word) : std::string();
  } else if (name == "delay_ms") {
    bit = DELAY;
    num(f.delay_ms);
  } else if (name == "pressed") {
    bit = PRESSED;
    if (v.kind == Scalar::Kind::boolean)
      f.pressed = v.b;
    else
      f.well_typed = false;
  } else if (name == "button") {
    bit = BUTTON;
    if (v.kind == Scalar::Kind::string) {
      f.button = parse_mouse_button(v.str);
      if (f.button)
        f.unknown_button.clear();
      else
        f.unknown_button.assign(v.str);
    } else {
      f.well_typed = false;
    }
  } else if (name == "x") {
    bit = X;
    opt(f.x);
  } else if (name == "y") {
    bit = Y;
    opt(f.y);
  } else if (name == "dx") {
    bit = DX;
    num(f.dx);
  } else if (name == "dy") {
    bit = DY;
    num(f.dy);
  } else if (name == "key") {
    bit = KEY;
    str(f.key);
  } else if (name == "fast_delay_ms") {
    bit = FAST;
    fast.present = true;
    fast.value = whole<std::int64_t>(v).value_or(-1);
  }
  if (seen & bit) return false;
  seen |= bit;
  return true;
}

void parse_value(const json& v, EventFields& f, FastDelay& fast) {
  if (!v.is_object()) {
    f.well_typed = false;
    return;
  }
  f.is_object = true;
  unsigned seen = 0;
  for (auto it = v.begin(); it != v.end(); ++it) apply(f, fast, seen, it.key(), scalar_of(*it));
}

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Reads the fields of valid JSON text straight from the text when it is an
// object of plain members: no nested value, no escape, no repeated member the
// fields read. Returns false for anything else, which the JSON parser reads.
bool scan_plain_object(std::string_view s, EventFields& f, FastDelay& fast) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < s.size() && is_space(s[i])) ++i;
  };
  // The string that starts at s[i], when it holds no escape.
  auto plain_string = [&](std::string_view& out) {
    const std::size_t end = s.find('"', i + 1);
    if (end == std::string_view::npos) return false;
    out = s.substr(i + 1, end - i - 1);
    if (out.find('\\') != std::string_view::npos) return false;
    i = end + 1;
    return true;
  };
  skip_space();
  if (i >= s.size() || s[i] != '{') return false;
  ++i;
  f.is_object = true;
  unsigned seen = 0;
  skip_space();
  if (i < s.size() && s[i] == '}') return true;
  while (i < s.size()) {
    skip_space();
    std::string_view name;
    if (i >= s.size() || s[i] != '"' || !plain_string(name)) return false;
    skip_space();
    ++i;  // ':'
    skip_space();
    if (i >= s.size()) return false;
    Scalar v;
    switch (s[i]) {
      case '"':
        v.kind = Scalar::Kind::string;
        if (!plain_string(v.str)) return false;
        break;
      case '{':
      case '[':
        return false;
      case 't':
        v.kind = Scalar::Kind::boolean;
        v.b = true;
        i += 4;
        break;
      case 'f':
        v.kind = Scalar::Kind::boolean;
        i += 5;
        break;
      case 'n':
        i += 4;
        break;
      default: {
        const std::size_t begin = i;
        while (i < s.size() && !is_space(s[i]) && s[i] != ',' && s[i] != '}') ++i;
        v = number_of(s.substr(begin, i - begin));
        if (v.kind == Scalar::Kind::unread) return false;
      }
    }
    if (!apply(f, fast, seen, name, v)) return false;
    skip_space();
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    return i < s.size() && s[i] == '}';
  }
  return false;
}

void parse_text(std::string_view text, EventFields& f, FastDelay& fast) {
  if (scan_plain_object(text, f, fast)) return;
  f = EventFields{};
  fast = FastDelay{};
  parse_value(json::parse(text), f, fast);
}

}  // namespace

std::string_view kind_word(const EventFields& f) {
  return f.kind == EventKind::Unknown ? std::string_view(f.unknown_kind) : name(f.kind);
}

std::string button_word(const EventFields& f) {
  return f.button ? name(*f.button) : f.unknown_button;
}

EventFields event_fields_of_text(std::string_view text) {
  EventFields f;
  FastDelay fast;
  parse_text(text, f, fast);
  return f;
}

EventRecord::EventRecord(json value) {
  FastDelay fast;
  parse_value(value, fields_, fast);
  has_fast_delay_ = fast.present;
  fast_delay_ms_ = fast.value;
  value_ = std::make_unique<const json>(std::move(value));
}

std::shared_ptr<EventRecord> EventRecord::from_text(std::string_view text) {
  auto r = std::make_shared<EventRecord>(Blank{});
  FastDelay fast;
  parse_text(text, r->fields_, fast);
  r->has_fast_delay_ = fast.present;
  r->fast_delay_ms_ = fast.value;
  // A record in the recorder's layout, at the depth of a file's events, is
  // rebuilt from its fields when written: only the text tells that it is.
  thread_local std::string rebuilt;
  rebuilt.clear();
  if (!r->append_recorder_text(rebuilt) || rebuilt != text) r->text_.assign(text);
  return r;
}

std::shared_ptr<EventRecord> EventRecord::from_event(const MacroEvent& e) {
  auto r = std::make_shared<EventRecord>(Blank{});
  EventFields& f = r->fields_;
  f.is_object = true;
  f.kind = e.kind;
  f.delay_ms = e.delay_ms;
  f.x = e.x;
  f.y = e.y;
  f.button = e.button;
  f.pressed = e.pressed;
  f.key = e.key;
  f.dx = e.dx;
  f.dy = e.dy;
  if (is_plain_ascii(e.key)) return r;
  json j = json::object();
  j["type"] = std::string(kind_word(f));
  j["delay_ms"] = e.delay_ms;
  j["x"] = e.x;
  j["y"] = e.y;
  j["button"] = button_word(f);
  j["pressed"] = e.pressed;
  j["key"] = e.key;
  j["dx"] = e.dx;
  j["dy"] = e.dy;
  r->value_ = std::make_unique<const json>(std::move(j));
  return r;
}

void EventRecord::set_fast_delay_ms(std::int64_t value) {
  fast_delay_ms_.store(value, std::memory_order_relaxed);
  fast_delay_set_.store(true, std::memory_order_relaxed);
  has_fast_delay_.store(true, std::memory_order_relaxed);
}

bool EventRecord::append_recorder_text(std::string& out) const {
  if (value_ || !text_.empty() || !fits_recorded_layout(fields_)) return false;
  append_recorded_event(out, fields_,
                        has_fast_delay_ms() ? std::optional(fast_delay_ms()) : std::nullopt);
  return true;
}

nlohmann::ordered_json EventRecord::to_json() const {
  json out;
  if (value_) {
    out = *value_;
  } else if (!text_.empty()) {
    out = json::parse(text_);
  } else {
    const EventFields& f = fields_;
    out = json::object();
    out["type"] = std::string(kind_word(f));
    out["delay_ms"] = f.delay_ms;
    out["x"] = *f.x;
    out["y"] = *f.y;
    out["button"] = button_word(f);
    out["pressed"] = f.pressed;
    out["key"] = f.key;
    out["dx"] = f.dx;
    out["dy"] = f.dy;
    if (has_fast_delay_ms()) out["fast_delay_ms"] = fast_delay_ms();
    return out;
  }
  if (out.is_object() && fast_delay_set_.load(std::memory_order_relaxed))
    out["fast_delay_ms"] = fast_delay_ms_.load(std::memory_order_relaxed);
  return out;
}

}  // namespace corvalt
