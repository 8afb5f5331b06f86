#include "storage/macro_library.h"

#include <unistd.h>

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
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

void save_macro(const SavedMacro& macro, const fs::path& dir) {
  write_file_atomically(dir / filename(macro.name), to_json_text(macro_to_json(macro)));
}

std::optional<SavedMacro> macro_from_text(const std::string& text, const std::string& stem) {
  try {
    auto value = parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    const json& obj = *value;
    SavedMacro m;

    // A name or an event list of another type would reach the window and
    // playback as something they cannot use: such a file counts as unreadable.
    if (auto it = obj.find("name"); it == obj.end())
      m.name = stem;
    else if (it->is_string())
      m.name = it->get<std::string>();
    else
      return std::nullopt;

    if (auto it = obj.find("move_threshold"); it != obj.end()) {
      auto threshold = to_threshold(*it);
      if (!threshold) return std::nullopt;
      m.move_threshold = *threshold;
    }

    if (auto it = obj.find("exact"); it != obj.end()) m.exact = truthy(*it);

    if (auto it = obj.find("events"); it != obj.end()) {
      if (!it->is_array()) return std::nullopt;
      m.events.reserve(it->size());
      // Elements that are not objects are kept, so a save writes them back as
      // they were; playback skips them.
      for (const auto& e : *it) m.events.push_back(std::make_shared<EventRecord>(e));
    }
    return m;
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

std::vector<SavedMacro> list_macros() {
  return list_macros(macro_dir());
}

std::vector<SavedMacro> list_macros(const fs::path& dir) {
  std::vector<SavedMacro> result;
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
    for (const auto& name : names)
      if (auto m = load_macro(dir / name)) result.push_back(std::move(*m));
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
