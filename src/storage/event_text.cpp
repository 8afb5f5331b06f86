#include "storage/event_text.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>

#include "storage/json_walk.h"

namespace corvalt {
namespace {

// A number as the JSON parser reads it: a fraction or an exponent makes a
// double, as does an integer too large for 64 bits.
EventMember number_of(std::string_view t) {
  EventMember s;
  s.kind = EventMember::Kind::unread;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (t.find_first_of(".eE") == std::string_view::npos) {
    if (!t.empty() && t[0] == '-') {
      if (auto r = std::from_chars(first, last, s.i); r.ec == std::errc() && r.ptr == last) {
        s.kind = EventMember::Kind::integer;
        return s;
      }
    } else if (auto r = std::from_chars(first, last, s.u); r.ec == std::errc() && r.ptr == last) {
      s.kind = EventMember::Kind::unsigned_integer;
      return s;
    }
  }
  // Out of range (a huge exponent, say): left to the JSON parser, which
  // makes it infinite or zero as its own rules say.
  if (std::from_chars(first, last, s.d).ec != std::errc()) return s;
  s.kind = EventMember::Kind::floating;
  return s;
}

// Reads the fields of valid JSON text straight from the text when it is an
// object of plain members: no nested value, no escape, no repeated member the
// fields read. Returns false for anything else, which the JSON parser reads.
bool scan_plain_object(std::string_view s, EventReading& r) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < s.size() && json_walk::is_space(s[i])) ++i;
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
  r.fields.is_object = true;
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
    EventMember v;
    switch (s[i]) {
      case '"':
        v.kind = EventMember::Kind::string;
        if (!plain_string(v.str)) return false;
        break;
      case '{':
      case '[':
        return false;
      case 't':
        v.kind = EventMember::Kind::boolean;
        v.b = true;
        i += 4;
        break;
      case 'f':
        v.kind = EventMember::Kind::boolean;
        i += 5;
        break;
      case 'n':
        i += 4;
        break;
      default: {
        const std::size_t begin = i;
        while (i < s.size() && !json_walk::is_space(s[i]) && s[i] != ',' && s[i] != '}') ++i;
        v = number_of(s.substr(begin, i - begin));
        if (v.kind == EventMember::Kind::unread) return false;
      }
    }
    if (!r.take(name, v)) return false;
    skip_space();
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    return i < s.size() && s[i] == '}';
  }
  return false;
}

}  // namespace

EventReading read_event_text(std::string_view text) {
  EventReading r;
  if (scan_plain_object(text, r)) return r;
  return read_event_value(nlohmann::ordered_json::parse(text));
}

EventFields event_fields_of_text(std::string_view text) {
  return read_event_text(text).fields;
}

std::shared_ptr<EventRecord> event_record_of_text(std::string_view text) {
  return EventRecord::from_text(text, read_event_text(text));
}

}  // namespace corvalt
