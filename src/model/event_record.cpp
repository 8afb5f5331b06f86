#include "model/event_record.h"

#include <cmath>
#include <limits>

namespace corvalt {
namespace {

using json = nlohmann::ordered_json;

// A JSON number as a whole number of type T, truncated toward zero; nothing
// when the value is not a number or does not fit.
template <typename T>
std::optional<T> whole(const json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
      return static_cast<T>(u);
    }
    auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(i);
  }
  if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    // -min() is a power of two, exact as a double, and the first value past
    // max(); max() itself may round up when converted (int64), or be exact (int).
    const double limit = -static_cast<double>(std::numeric_limits<T>::min());
    if (!std::isfinite(d) || d < -limit || d >= limit) return std::nullopt;
    return static_cast<T>(d);
  }
  return std::nullopt;
}

EventFields parse(const json& v) {
  EventFields f;
  if (!v.is_object()) {
    f.well_typed = false;
    return f;
  }
  f.is_object = true;
  auto str = [&](const char* name, std::string& out) {
    auto it = v.find(name);
    if (it == v.end()) return;
    if (it->is_string())
      out = it->get<std::string>();
    else
      f.well_typed = false;
  };
  auto num = [&]<typename T>(const char* name, T& out) {
    auto it = v.find(name);
    if (it == v.end()) return;
    if (auto w = whole<T>(*it))
      out = *w;
    else
      f.well_typed = false;
  };
  auto opt = [&](const char* name, std::optional<int>& out) {
    auto it = v.find(name);
    if (it == v.end()) return;
    if (auto w = whole<int>(*it))
      out = *w;
    else
      f.well_typed = false;
  };
  str("type", f.type);
  num("delay_ms", f.delay_ms);
  if (auto it = v.find("pressed"); it != v.end()) {
    if (it->is_boolean())
      f.pressed = it->get<bool>();
    else
      f.well_typed = false;
  }
  str("button", f.button);
  opt("x", f.x);
  opt("y", f.y);
  num("dx", f.dx);
  num("dy", f.dy);
  str("key", f.key);
  return f;
}

}  // namespace

EventRecord::EventRecord(json value) : value_(std::move(value)), fields_(parse(value_)) {
  if (value_.is_object()) {
    auto it = value_.find("fast_delay_ms");
    if (it != value_.end()) {
      has_fast_delay_ = true;
      fast_delay_ms_ = whole<std::int64_t>(*it).value_or(-1);
    }
  }
}

std::shared_ptr<EventRecord> EventRecord::from_event(const MacroEvent& e) {
  json j = json::object();
  j["type"] = e.type;
  j["delay_ms"] = e.delay_ms;
  j["x"] = e.x;
  j["y"] = e.y;
  j["button"] = e.button;
  j["pressed"] = e.pressed;
  j["key"] = e.key;
  j["dx"] = e.dx;
  j["dy"] = e.dy;
  return std::make_shared<EventRecord>(std::move(j));
}

void EventRecord::set_fast_delay_ms(std::int64_t value) {
  fast_delay_ms_.store(value, std::memory_order_relaxed);
  fast_delay_set_.store(true, std::memory_order_relaxed);
  has_fast_delay_.store(true, std::memory_order_relaxed);
}

nlohmann::ordered_json EventRecord::to_json() const {
  json out = value_;
  if (out.is_object() && fast_delay_set_.load(std::memory_order_relaxed))
    out["fast_delay_ms"] = fast_delay_ms_.load(std::memory_order_relaxed);
  return out;
}

}  // namespace corvalt
