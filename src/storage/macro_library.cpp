#include "storage/macro_library.h"

#include <unistd.h>

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include "storage/json_read.h"
#include "storage/json_text.h"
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

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splitting valid JSON text into its values without building them. Every
// index is where a value or token starts; the text has been checked.

// Just past the string that starts at t[i].
std::size_t string_end(std::string_view t, std::size_t i) {
  for (++i;;) {
    const std::size_t q = t.find_first_of("\"\\", i);
    if (q == std::string_view::npos) return t.size();
    if (t[q] == '"') return q + 1;
    i = q + 2;
  }
}

// Just past the value that starts at t[i].
std::size_t value_end(std::string_view t, std::size_t i) {
  const char c = t[i];
  if (c == '"') return string_end(t, i);
  if (c == '{' || c == '[') {
    std::size_t depth = 0;
    while (i < t.size()) {
      const char ch = t[i];
      if (ch == '"') {
        i = string_end(t, i);
        continue;
      }
      if (ch == '{' || ch == '[')
        ++depth;
      else if ((ch == '}' || ch == ']') && --depth == 0)
        return i + 1;
      ++i;
    }
    return t.size();
  }
  while (i < t.size() && !is_json_space(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
  return i;
}

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_json_space(t[i])) ++i;
  return i;
}

// The elements of the array that starts at t[i], as text; returns the index
// just past the array.
std::size_t split_array(std::string_view t, std::size_t i, std::vector<std::string_view>& out) {
  i = skip_space(t, i + 1);
  if (i < t.size() && t[i] == ']') return i + 1;
  for (;;) {
    i = skip_space(t, i);
    const std::size_t end = value_end(t, i);
    out.push_back(t.substr(i, end - i));
    i = skip_space(t, end);
    if (i >= t.size() || t[i] != ',') return i + 1;
    ++i;
  }
}

// A macro file's members, as text, and the elements of its events. For a
// member given more than once the last one counts, as when the file is
// parsed whole.
struct MacroText {
  std::optional<std::string_view> name, move_threshold, exact;
  bool has_events = false;
  bool events_array = false;
  std::vector<std::string_view> events;
};

std::optional<MacroText> split_macro(std::string_view t) {
  // The parser allows a UTF-8 byte order mark.
  std::size_t i = skip_space(t, t.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  MacroText m;
  i = skip_space(t, i + 1);
  if (t[i] == '}') return m;
  for (;;) {
    i = skip_space(t, i);
    const std::size_t key_end = string_end(t, i);
    std::string_view key = t.substr(i + 1, key_end - i - 2);
    std::string decoded;
    if (key.find('\\') != std::string_view::npos) {
      decoded = json::parse(t.substr(i, key_end - i)).get<std::string>();
      key = decoded;
    }
    i = skip_space(t, skip_space(t, key_end) + 1);  // past ':'
    std::size_t end = 0;
    if (key == "events") {
      m.has_events = true;
      m.events.clear();
      m.events_array = t[i] == '[';
      end = m.events_array ? split_array(t, i, m.events) : value_end(t, i);
    } else {
      end = value_end(t, i);
      const std::string_view value = t.substr(i, end - i);
      if (key == "name")
        m.name = value;
      else if (key == "move_threshold")
        m.move_threshold = value;
      else if (key == "exact")
        m.exact = value;
    }
    i = skip_space(t, end);
    if (i >= t.size() || t[i] != ',') return m;
    ++i;
  }
}

std::int64_t add_saturated(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// Reads a macro file's text: its header into `summary`, and each element of
// its events to `on_event`. False for text that is not a readable macro file.
template <typename Fn>
bool read_macro(const std::string& text, const std::string& stem, MacroSummary& summary,
                Fn&& on_event) {
  if (!is_valid_json(text)) return false;
  const auto members = split_macro(text);
  if (!members) return false;

  // A name or an event list of another type would reach the window and
  // playback as something they cannot use: such a file counts as unreadable.
  if (!members->name) {
    summary.name = stem;
  } else {
    const json name = json::parse(*members->name);
    if (!name.is_string()) return false;
    summary.name = name.get<std::string>();
  }

  if (members->move_threshold) {
    auto threshold = to_threshold(json::parse(*members->move_threshold));
    if (!threshold) return false;
    summary.move_threshold = *threshold;
  }

  if (members->exact) summary.exact = truthy(json::parse(*members->exact));

  if (members->has_events) {
    if (!members->events_array) return false;
    for (const std::string_view element : members->events) on_event(element);
  }
  return true;
}

// The file's name without its extension: the part before the last ".".
std::string stem_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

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

std::string macro_text(const SavedMacro& macro) {
  std::string out = "{\n  \"name\": ";
  append_json_text(out, json(macro.name), 2);
  out += ",\n  \"move_threshold\": ";
  append_json_text(out, json(macro.move_threshold), 2);
  out += ",\n  \"exact\": ";
  out += macro.exact ? "true" : "false";
  out += ",\n  \"events\": ";
  bool first = true;
  for (const auto& record : macro.events) {
    if (!record) continue;
    if (first) out.reserve(out.size() + macro.events.size() * 220);
    out += first ? "[\n    " : ",\n    ";
    first = false;
    if (!record->append_recorder_text(out, 4)) append_json_text(out, record->to_json(), 4);
  }
  out += first ? "[]" : "\n  ]";
  out += "\n}";
  return out;
}

void save_macro(const SavedMacro& macro, const fs::path& dir) {
  write_file_atomically(dir / filename(macro.name), macro_text(macro));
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

std::optional<SavedMacro> macro_from_text(const std::string& text, const std::string& stem) {
  try {
    MacroSummary header;
    EventList events;
    // Elements that are not objects are kept, so a save writes them back as
    // they were; playback skips them.
    if (!read_macro(text, stem, header, [&](std::string_view element) {
          events.push_back(EventRecord::from_text(element));
        }))
      return std::nullopt;
    return SavedMacro{std::move(header.name), std::move(events), header.move_threshold,
                      header.exact};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<SavedMacro> load_macro(const fs::path& path) {
  try {
    auto text = read_text_file(path);
    if (!text) return std::nullopt;
    return macro_from_text(*text, stem_of(path));
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<MacroSummary> list_macros() {
  return list_macros(macro_dir());
}

namespace {

// The summary of a macro file, or nothing for a file that is not a readable
// macro file.
std::optional<MacroSummary> summary_of(const fs::path& path, FileStamp& stamp) {
  auto text = read_text_file(path, stamp);
  if (!text) return std::nullopt;
  MacroSummary s;
  s.path = path;
  if (!read_macro(*text, stem_of(path), s, [&](std::string_view element) {
        ++s.event_count;
        s.total_delay_ms = add_saturated(s.total_delay_ms, event_fields_of_text(element).delay_ms);
      }))
    return std::nullopt;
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
    std::map<std::string, CachedSummary> seen;
    for (const auto& name : names) {
      const fs::path path = dir / name;
      const auto stamp = file_stamp(path);
      if (!stamp) continue;
      CachedSummary entry;
      if (auto c = cached.find(name);
          c != cached.end() && c->second.reusable && c->second.stamp == *stamp) {
        entry = std::move(c->second);
      } else {
        try {
          entry.summary = summary_of(path, entry.stamp);
          entry.reusable =
              std::max(entry.stamp.modified_ns, entry.stamp.changed_ns) < now_ns - RECENT_NS;
        } catch (...) {
          entry.summary.reset();
        }
      }
      if (entry.summary) result.push_back(*entry.summary);
      seen.emplace(name, std::move(entry));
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
  const fs::path path = dir / filename(name);
  if (::unlink(path.c_str()) == 0) return;
  const int err = errno;
  // A file that does not exist (or a macro directory that is not there) is no
  // error; anything else, a directory in its place included, is.
  if (err == ENOENT || err == ENOTDIR) return;
  throw StorageError(path,
                     "cannot remove: " + std::error_code(err, std::generic_category()).message());
}

}  // namespace corvalt
