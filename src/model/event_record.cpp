#include "model/event_record.h"

#include <cmath>
#include <limits>

#include "model/recorded_layout.h"

namespace corvalt {
namespace {

using json = nlohmann::ordered_json;

EventMember scalar_of(const json& v) {
  EventMember s;
  switch (v.type()) {
    case json::value_t::string:
      s.kind = EventMember::Kind::string;
      s.str = v.get_ref<const std::string&>();
      break;
    case json::value_t::number_integer:
      s.kind = EventMember::Kind::integer;
      s.i = v.get<std::int64_t>();
      break;
    case json::value_t::number_unsigned:
      s.kind = EventMember::Kind::unsigned_integer;
      s.u = v.get<std::uint64_t>();
      break;
    case json::value_t::number_float:
      s.kind = EventMember::Kind::floating;
      s.d = v.get<double>();
      break;
    case json::value_t::boolean:
      s.kind = EventMember::Kind::boolean;
      s.b = v.get<bool>();
      break;
    case json::value_t::null:
    case json::value_t::discarded:
      break;
    default:
      s.kind = EventMember::Kind::container;
  }
  return s;
}

// A number as a whole number of type T, truncated toward zero; nothing when
// the value is not a number or does not fit.
template <typename T>
std::optional<T> whole(const EventMember& v) {
  switch (v.kind) {
    case EventMember::Kind::unsigned_integer:
      if (v.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
      return static_cast<T>(v.u);
    case EventMember::Kind::integer:
      if (v.i < std::numeric_limits<T>::min() || v.i > std::numeric_limits<T>::max())
        return std::nullopt;
      return static_cast<T>(v.i);
    case EventMember::Kind::floating: {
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

}  // namespace

bool EventReading::take(std::string_view name, const EventMember& v) {
  EventFields& f = fields;
  auto str = [&](std::string& out) {
    if (v.kind == EventMember::Kind::string)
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
    if (v.kind == EventMember::Kind::boolean)
      f.pressed = v.b;
    else
      f.well_typed = false;
  } else if (name == "button") {
    bit = BUTTON;
    if (v.kind == EventMember::Kind::string) {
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
    has_fast_delay = true;
    fast_delay_ms = whole<std::int64_t>(v).value_or(-1);
  }
  if (seen & bit) return false;
  seen |= bit;
  return true;
}

EventReading read_event_value(const json& v) {
  EventReading r;
  if (!v.is_object()) {
    r.fields.well_typed = false;
    return r;
  }
  r.fields.is_object = true;
  for (auto it = v.begin(); it != v.end(); ++it) r.take(it.key(), scalar_of(*it));
  return r;
}

std::string_view kind_word(const EventFields& f) {
  return f.kind == EventKind::Unknown ? std::string_view(f.unknown_kind) : name(f.kind);
}

std::string button_word(const EventFields& f) {
  return f.button ? name(*f.button) : f.unknown_button;
}

EventRecord::EventRecord(json value) {
  const EventReading r = read_event_value(value);
  fields_ = r.fields;
  has_fast_delay_ = r.has_fast_delay;
  fast_delay_ms_ = r.fast_delay_ms;
  value_ = std::make_unique<const json>(std::move(value));
}

std::shared_ptr<EventRecord> EventRecord::from_text(std::string_view text,
                                                    const EventReading& reading) {
  auto r = std::make_shared<EventRecord>(Blank{});
  r->fields_ = reading.fields;
  r->has_fast_delay_ = reading.has_fast_delay;
  r->fast_delay_ms_ = reading.fast_delay_ms;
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
