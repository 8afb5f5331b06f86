#include "storage/macro_library.h"

#include <unistd.h>

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "storage/json_read.h"
#include "storage/json_text.h"
#include "storage/json_walk.h"
#include "storage/storage_error.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

bool is_word_char(char32_t cp) {
  if (cp == U'_') return true;
  switch (QChar::category(static_cast<char32_t>(cp))) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    // Characters with a numeric value: digits of every script, "½", "²", "Ⅻ".
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      return true;
    default:
      return false;
  }
}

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

class RecordedEventText {
 public:
  RecordedEventText(std::string_view t, std::size_t i)
      : p_(t.data() + i), end_(t.data() + t.size()) {}

  std::size_t match(std::int64_t& delay) {
    const char* const begin = p_;
    if (!lit("{\n      \"type\": ") || !plain_string() || !lit(",\n      \"delay_ms\": ") ||
        !whole(&delay) || !lit(",\n      \"x\": ") || !whole() || !lit(",\n      \"y\": ") ||
        !whole() || !lit(",\n      \"button\": ") || !plain_string() ||
        !lit(",\n      \"pressed\": ") || !(lit("true") || lit("false")) ||
        !lit(",\n      \"key\": ") || !plain_string() || !lit(",\n      \"dx\": ") || !whole() ||
        !lit(",\n      \"dy\": ") || !whole())
      return 0;
    if (lit(",\n      \"fast_delay_ms\": ") && !whole()) return 0;
    return lit("\n    }") ? static_cast<std::size_t>(p_ - begin) : 0;
  }

 private:
  // Fixed text: a compare of known length, which the compiler unrolls.
  template <std::size_t N>
  bool lit(const char (&part)[N]) {
    if (end_ - p_ < static_cast<std::ptrdiff_t>(N - 1) || std::memcmp(p_, part, N - 1) != 0)
      return false;
    p_ += N - 1;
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

  // A whole number the checker takes as one: no leading zero, 19 characters
  // at most; `value` gets it when it fits 64 bits.
  bool whole(std::int64_t* value = nullptr) {
    const char* const begin = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    const char* const digits = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    if (p_ == digits || p_ - begin > 19 || (*digits == '0' && p_ - digits > 1)) return false;
    if (!value) return true;
    const auto r = std::from_chars(begin, p_, *value);
    return r.ec == std::errc() && r.ptr == p_;
  }

  const char* p_;
  const char* const end_;
};

// The length of the event record that starts at t[i] when it stands exactly
// as the program writes a recorded event in a file (nine members in their
// order, an optional fast delay, plain ASCII strings, whole numbers), with its
// delay; 0 for anything else. Text of that layout is valid JSON by
// construction, so a listing need not check it character by character.
std::size_t recorded_event_length(std::string_view t, std::size_t i, std::int64_t& delay) {
  return RecordedEventText(t, i).match(delay);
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
    events.push_back(EventRecord::from_text(text));
    if (progress && *progress && events.size() % 4096 == 0 && !source.empty())
      (*progress)(static_cast<double>(text.data() - source.data()) /
                  static_cast<double>(source.size()));
  }
};

}  // namespace

const fs::path& macro_dir() {
  static const fs::path dir = home_dir() / ".corvalt" / "macros";
  return dir;
}

std::string filename(const std::string& name) {
  // Invalid UTF-8 decodes to U+FFFD, a symbol, and so becomes "_".
  const QList<uint> cps =
      QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUcs4();
  QString out;
  for (const uint cp : cps) {
    const char32_t c = static_cast<char32_t>(cp);
    if (c == U'-' || c == U' ' || is_word_char(c))
      out.append(QString::fromUcs4(&c, 1));
    else
      out.append(QLatin1Char('_'));
  }
  // Only spaces are trimmed; other white space has already become "_".
  qsizetype b = 0, e = out.size();
  while (b < e && out[b] == QLatin1Char(' ')) ++b;
  while (e > b && out[e - 1] == QLatin1Char(' ')) --e;
  out = out.mid(b, e - b);
  if (out.isEmpty()) out = QStringLiteral("macro");
  const QByteArray utf8 = out.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())) + ".json";
}

void save_macro(const SavedMacro& macro) {
  save_macro(macro, macro_dir());
}

nlohmann::ordered_json macro_to_json(const SavedMacro& macro) {
  json events = json::array();
  for (const auto& record : macro.events)
    if (record) events.push_back(record->to_json());
  json obj = json::object();
  obj["name"] = macro.name;
  obj["move_threshold"] = macro.move_threshold;
  obj["exact"] = macro.exact;
  obj["events"] = std::move(events);
  return obj;
}

namespace {

// Appends the file's text to `out`, calling `flush` whenever `out` holds
// `piece_size` bytes or more with the share of the events written so far;
// flush empties it. What is left at the end
// stays in `out`.
template <typename Flush>
void append_macro_text(const SavedMacro& macro, std::string& out, std::size_t piece_size,
                       Flush&& flush) {
  out += "{\n  \"name\": ";
  append_json_text(out, json(macro.name), 2);
  out += ",\n  \"move_threshold\": ";
  append_json_text(out, json(macro.move_threshold), 2);
  out += ",\n  \"exact\": ";
  out += macro.exact ? "true" : "false";
  out += ",\n  \"events\": ";
  bool first = true;
  std::size_t done = 0;
  for (const auto& record : macro.events) {
    if (!record) continue;
    out += first ? "[\n    " : ",\n    ";
    first = false;
    if (!record->append_recorder_text(out, 4)) append_json_text(out, record->to_json(), 4);
    ++done;
    if (out.size() >= piece_size)
      flush(static_cast<double>(done) / static_cast<double>(macro.events.size()));
  }
  out += first ? "[]" : "\n  ]";
  out += "\n}";
}

}  // namespace

std::string macro_text(const SavedMacro& macro) {
  std::string text;
  text.reserve(macro.events.size() * 220 + 100);
  append_macro_text(macro, text, SIZE_MAX, [](double) {});
  return text;
}

void save_macro(const SavedMacro& macro, const fs::path& dir) {
  save_macro(macro, dir, {});
}

void save_macro(const SavedMacro& macro, const fs::path& dir, const MacroProgress& progress) {
  // Written a piece at a time: a long recording is never held twice.
  write_file_atomically(dir / filename(macro.name), [&](const ContentSink& write) {
    std::string piece;
    append_macro_text(macro, piece, 1 << 20, [&](double share) {
      write(piece);
      piece.clear();
      if (progress) progress(share);
    });
    write(piece);
  });
}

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

std::vector<MacroSummary> list_macros() {
  return list_macros(macro_dir());
}

namespace {

// The summary of a macro file, or nothing for a file that is not a readable
// macro file. `text` is a buffer reused from file to file.
std::optional<MacroSummary> summary_of(const fs::path& path, std::string& text, FileStamp& stamp) {
  if (!read_text_file(path, text, stamp)) return std::nullopt;
  auto s = summarize_macro_text(text, stem_of(path));
  if (s) s->path = path;
  return s;
}

// The summaries of the files listed last, by path: refreshing the drop-down
// or opening the saved-macros list then reads only the files that changed.
// File times are coarse (a clock tick, two seconds on some file systems), so
// a file changed in place within one tick of a read would keep its stamp: a
// file changed that recently is read again at the next listing.
constexpr std::int64_t RECENT_NS = 2'000'000'000;

struct CachedSummary {
  FileStamp stamp;
  bool reusable = false;
  std::optional<MacroSummary> summary;
};
std::mutex cache_mutex;
std::map<std::string, std::map<std::string, CachedSummary>> summary_cache;

}  // namespace

std::vector<MacroSummary> list_macros(const fs::path& dir) {
  std::vector<MacroSummary> result;
  try {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return result;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
      std::error_code sec;
      if (!it->is_regular_file(sec)) continue;
      names.push_back(name);
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(names.begin(), names.end());

    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    std::lock_guard lock(cache_mutex);
    auto& cached = summary_cache[dir.string()];
    struct Listed {
      std::string name;
      CachedSummary entry;
    };
    std::vector<Listed> listed;
    std::vector<std::size_t> to_read;
    std::int64_t bytes_to_read = 0;
    for (auto& name : names) {
      const auto stamp = file_stamp(dir / name);
      if (!stamp) continue;
      CachedSummary entry;
      if (auto c = cached.find(name);
          c != cached.end() && c->second.reusable && c->second.stamp == *stamp) {
        entry = std::move(c->second);
      } else {
        to_read.push_back(listed.size());
        bytes_to_read += stamp->size;
      }
      listed.push_back({std::move(name), std::move(entry)});
    }

    // Reading is most of a listing's time: a large library is read by a few
    // threads at once, each with one buffer for all its files.
    std::atomic<std::size_t> next{0};
    auto read_some = [&] {
      std::string buffer;
      for (std::size_t k; (k = next.fetch_add(1)) < to_read.size();) {
        Listed& l = listed[to_read[k]];
        try {
          l.entry.summary = summary_of(dir / l.name, buffer, l.entry.stamp);
          l.entry.reusable =
              std::max(l.entry.stamp.modified_ns, l.entry.stamp.changed_ns) < now_ns - RECENT_NS;
        } catch (...) {
          l.entry.summary.reset();
          l.entry.reusable = false;
        }
      }
    };
    constexpr std::int64_t BYTES_FOR_THREADS = 4 << 20;
    const std::size_t threads =
        bytes_to_read < BYTES_FOR_THREADS
            ? 1
            : std::min<std::size_t>({to_read.size(), std::thread::hardware_concurrency(), 4});
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < threads; ++k) {
      try {
        helpers.emplace_back(read_some);
      } catch (...) {
        break;  // no thread to spare: this one reads the rest
      }
    }
    read_some();
    for (auto& h : helpers) h.join();

    std::map<std::string, CachedSummary> seen;
    for (auto& l : listed) {
      if (l.entry.summary) result.push_back(*l.entry.summary);
      seen.emplace(std::move(l.name), std::move(l.entry));
    }
    cached = std::move(seen);
  } catch (...) {
  }
  return result;
}

void delete_macro(const std::string& name) {
  delete_macro(name, macro_dir());
}

void delete_macro(const std::string& name, const fs::path& dir) {
  delete_macro_file(dir / filename(name));
}

void delete_macro_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return;
  const int err = errno;
  // A file that does not exist (or a macro directory that is not there) is no
  // error; anything else, a directory in its place included, is.
  if (err == ENOENT || err == ENOTDIR) return;
  throw StorageError(path,
                     "cannot remove: " + std::error_code(err, std::generic_category()).message());
}

}  // namespace corvalt
