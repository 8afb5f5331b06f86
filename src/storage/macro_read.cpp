#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "model/recorded_layout.h"
#include "storage/event_text.h"
#include "storage/json_read.h"
#include "storage/json_walk.h"
#include "storage/macro_library.h"
#include "storage/macro_read.h"

// Reading macro files: the one-pass reader that checks the text while it
// reads it, for loading (every event) and for listing (the header and a tally).

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A string spelling a whole decimal number, white space around it allowed.
std::optional<std::int64_t> parse_whole(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ascii_space(s[b])) ++b;
  while (e > b && is_ascii_space(s[e - 1])) --e;
  const char* first = s.data() + b;
  const char* last = s.data() + e;
  // from_chars takes "-" but not "+"; a "+" must still be followed by a digit.
  if (first != last && *first == '+') {
    ++first;
    if (first == last || *first < '0' || *first > '9') return std::nullopt;
  }
  if (first == last) return std::nullopt;
  std::int64_t value = 0;
  auto res = std::from_chars(first, last, value, 10);
  if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
  return value;
}

std::optional<std::int64_t> to_threshold(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // 2^63 exactly: the first double past the int64 range.
    constexpr double LIMIT = 9223372036854775808.0;
    if (!std::isfinite(d) || d >= LIMIT || d < -LIMIT) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return parse_whole(v.get_ref<const std::string&>());
  return std::nullopt;
}

bool truthy(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return false;
    case json::value_t::boolean:
      return v.get<bool>();
    case json::value_t::number_integer:
      return v.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
      return v.get<double>() != 0.0;
    case json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
      return !v.empty();
    case json::value_t::binary:
      return !v.get_binary().empty();
  }
  return true;
}

std::int64_t add_saturated(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// The file's name without its extension: the part before the last ".".
std::string stem_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Reads a macro file's text while it is checked, in one pass: the members of
// the top object, and each element of its event list, which goes to
// `on_event(text, delay)`. `delay` is the element's "delay_ms" when the
// element is a plain object whose delay is a whole number, as in every file
// the program writes; otherwise it is absent and the record reader decides.
// What the reader finds counts only when the text turns out valid.
template <typename OnEvent>
class MacroReader {
 public:
  MacroReader(std::string_view text, OnEvent on_event) : t_(text), on_event_(std::move(on_event)) {}

  void key(std::size_t depth, std::size_t begin, std::size_t end, bool escaped) {
    if (depth == 1) {
      member_ = member_of(name_of(begin, end, escaped));
    } else if (depth == 3 && in_event_) {
      // A name spelled with escapes is left to the record's own reader.
      if (escaped) plain_event_ = false;
      constexpr std::string_view delay_name = "\"delay_ms\"";
      delay_next_ = !escaped && end - begin == delay_name.size() &&
                    std::memcmp(t_.data() + begin, delay_name.data(), delay_name.size()) == 0;
    }
  }

  void scalar(std::size_t depth, std::size_t begin, std::size_t end) {
    if (depth == 1 && member_ == Member::events)
      events_value(false);
    else if (depth == 1)
      top_value(begin, end);
    else if (depth == 2 && in_events_)
      add_event(begin, end);
    else if (depth == 3 && in_event_ && delay_next_)
      delay_ = t_.substr(begin, end - begin);
  }

  void open(std::size_t depth, std::size_t begin, char bracket) {
    if (depth == 0) {
      object_ = bracket == '{';
    } else if (depth == 1) {
      value_begin_ = begin;
      if (member_ == Member::events) events_value(bracket == '[');
    } else if (depth == 2 && in_events_) {
      in_event_ = true;
      plain_event_ = bracket == '{';
      event_begin_ = begin;
      delay_ = {};
      delay_next_ = false;
    } else if (depth == 3 && in_event_ && delay_next_) {
      plain_event_ = false;  // a delay that is an object or array
    }
  }

  void close(std::size_t depth, std::size_t end) {
    if (depth == 1) {
      in_events_ = false;
      if (member_ != Member::events) top_value(value_begin_, end);
    } else if (depth == 2 && in_event_) {
      in_event_ = false;
      add_event(event_begin_, end);
    }
  }

  // An event in the layout the program writes is checked and read at once.
  std::size_t checked_object(std::size_t depth, std::size_t begin) {
    if (depth != 2 || !in_events_) return 0;
    std::int64_t delay = 0;
    const std::size_t length = recorded_event_length(t_, begin, delay);
    if (length == 0) return 0;
    on_event_(t_.substr(begin, length), delay);
    return begin + length;
  }

  OnEvent& events() { return on_event_; }

  // The header, for text that was found valid; nothing when the text is not
  // a readable macro file.
  std::optional<MacroSummary> header(const std::string& stem) const {
    if (!object_ || (has_events_ && !events_array_)) return std::nullopt;
    MacroSummary s;
    // A name or an event list of another type would reach the window and
    // playback as something they cannot use: such a file counts as unreadable.
    if (!name_) {
      s.name = stem;
    } else if (name_->find('\\') == std::string_view::npos) {
      if (name_->front() != '"') return std::nullopt;
      s.name.assign(name_->substr(1, name_->size() - 2));
    } else {
      const json name = json::parse(*name_);
      if (!name.is_string()) return std::nullopt;
      s.name = name.get<std::string>();
    }
    if (threshold_) {
      auto threshold = to_threshold(json::parse(*threshold_));
      if (!threshold) return std::nullopt;
      s.move_threshold = *threshold;
    }
    if (exact_) s.exact = truthy(json::parse(*exact_));
    return s;
  }

 private:
  enum class Member { other, name, move_threshold, exact, events };

  std::string_view name_of(std::size_t begin, std::size_t end, bool escaped) {
    if (!escaped) return t_.substr(begin + 1, end - begin - 2);
    decoded_ = json::parse(t_.substr(begin, end - begin)).get<std::string>();
    return decoded_;
  }

  static Member member_of(std::string_view name) {
    if (name == "name") return Member::name;
    if (name == "move_threshold") return Member::move_threshold;
    if (name == "exact") return Member::exact;
    if (name == "events") return Member::events;
    return Member::other;
  }

  // A member of the top object; a member given more than once counts as its
  // last one, as when the file is parsed whole.
  void top_value(std::size_t begin, std::size_t end) {
    const std::string_view value = t_.substr(begin, end - begin);
    switch (member_) {
      case Member::name:
        name_ = value;
        break;
      case Member::move_threshold:
        threshold_ = value;
        break;
      case Member::exact:
        exact_ = value;
        break;
      case Member::events:
      case Member::other:
        break;
    }
  }

  // The start of an event list; the one that counts is the last one given.
  void events_value(bool array) {
    has_events_ = true;
    events_array_ = array;
    in_events_ = array;
    if (array) on_event_.restart();
  }

  void add_event(std::size_t begin, std::size_t end) {
    std::optional<std::int64_t> delay;
    std::int64_t value = 0;
    const char* first = delay_.data();
    const char* last = first + delay_.size();
    if (const auto read = std::from_chars(first, last, value);
        plain_event_ && !delay_.empty() && read.ec == std::errc() && read.ptr == last)
      delay = value;
    on_event_(t_.substr(begin, end - begin), delay);
    plain_event_ = false;
    delay_ = {};
  }

  std::string_view t_;
  OnEvent on_event_;
  std::string decoded_;
  bool object_ = false;
  Member member_ = Member::other;
  std::optional<std::string_view> name_, threshold_, exact_;
  bool has_events_ = false;
  bool events_array_ = false;
  bool in_events_ = false;
  bool in_event_ = false;
  bool plain_event_ = false;
  bool delay_next_ = false;
  std::size_t value_begin_ = 0;
  std::size_t event_begin_ = 0;
  std::string_view delay_;
};

// What a listing keeps of the events: their number and their total delay.
struct EventTally {
  std::size_t count = 0;
  std::int64_t total_delay_ms = 0;
  void restart() { *this = {}; }
  void operator()(std::string_view text, std::optional<std::int64_t> delay) {
    ++count;
    total_delay_ms =
        add_saturated(total_delay_ms, delay ? *delay : event_fields_of_text(text).delay_ms);
  }
};

// What loading keeps: every element, as its record. Elements that are not
// objects are kept too, so a save writes them back as they were; playback
// skips them.
struct EventCollector {
  EventList events;
  // The file's text and whom to tell how far into it the events have got.
  std::string_view source;
  const MacroProgress* progress = nullptr;
  void restart() { events.clear(); }
  void operator()(std::string_view text, std::optional<std::int64_t>) {
    events.push_back(event_record_of_text(text));
    if (progress && *progress && events.size() % 4096 == 0 && !source.empty())
      (*progress)(static_cast<double>(text.data() - source.data()) /
                  static_cast<double>(source.size()));
  }
};

}  // namespace

MacroSummary summarize(const SavedMacro& macro) {
  MacroSummary s;
  s.name = macro.name;
  s.move_threshold = macro.move_threshold;
  s.exact = macro.exact;
  s.event_count = macro.events.size();
  for (const auto& event : macro.events)
    if (event) s.total_delay_ms = add_saturated(s.total_delay_ms, event->fields().delay_ms);
  return s;
}

namespace {

std::optional<SavedMacro> macro_from_text(const std::string& text, const std::string& stem,
                                          const MacroProgress* progress) {
  try {
    MacroReader reader(text, EventCollector{{}, text, progress});
    if (!json_walk::walk(text, MAX_JSON_DEPTH, reader)) return std::nullopt;
    auto header = reader.header(stem);
    if (!header) return std::nullopt;
    return SavedMacro{std::move(header->name), std::move(reader.events().events),
                      header->move_threshold, header->exact};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<SavedMacro> macro_from_text(const std::string& text, const std::string& stem) {
  return macro_from_text(text, stem, nullptr);
}

std::optional<MacroSummary> summarize_macro_text(std::string_view text, const std::string& stem) {
  try {
    MacroReader reader(text, EventTally{});
    if (!json_walk::walk(text, MAX_JSON_DEPTH, reader)) return std::nullopt;
    auto summary = reader.header(stem);
    if (!summary) return std::nullopt;
    summary->event_count = reader.events().count;
    summary->total_delay_ms = reader.events().total_delay_ms;
    return summary;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<SavedMacro> load_macro(const fs::path& path) {
  return load_macro(path, {});
}

std::optional<SavedMacro> load_macro(const fs::path& path, const MacroProgress& progress) {
  try {
    auto text = read_text_file(path);
    if (!text) return std::nullopt;
    return macro_from_text(*text, stem_of(path), &progress);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<MacroSummary> summarize_macro_file(const fs::path& path, std::string& text,
                                                 FileStamp& stamp) {
  if (!read_text_file(path, text, stamp)) return std::nullopt;
  auto s = summarize_macro_text(text, stem_of(path));
  if (s) s->path = path;
  return s;
}

}  // namespace corvalt
