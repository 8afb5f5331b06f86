#include "storage/macro_library.h"

#include <unistd.h>

#include <QChar>
#include <QList>
#include <QString>
#include <cerrno>
#include <system_error>

#include "storage/json_read.h"
#include "storage/json_text.h"
#include "storage/macro_read.h"
#include "storage/private_files.h"
#include "storage/storage_error.h"

// The library's files: where they live, their names, writing and removing
// them. Reading is in macro_read.cpp, listing in macro_listing.cpp.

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
    if (!record->append_recorder_text(out)) append_json_text(out, record->to_json(), 4);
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
  const std::string file = filename(macro.name);
  // Written a piece at a time: a long recording is never held twice.
  write_file_atomically(dir / file, [&](const ContentSink& write) {
    std::string piece;
    append_macro_text(macro, piece, 1 << 20, [&](double share) {
      write(piece);
      piece.clear();
      if (progress) progress(share);
    });
    write(piece);
  });
  note_written_macro(dir, file, macro);
}

void delete_macro(const std::string& name) {
  delete_macro(name, macro_dir());
}

void delete_macro(const std::string& name, const fs::path& dir) {
  delete_macro_file(dir / filename(name));
}

void delete_macro_file(const fs::path& path) {
  note_library_changed();
  if (::unlink(path.c_str()) == 0) return;
  const int err = errno;
  // A file that does not exist (or a macro directory that is not there) is no
  // error; anything else, a directory in its place included, is.
  if (err == ENOENT || err == ENOTDIR) return;
  throw StorageError(path,
                     "cannot remove: " + std::error_code(err, std::generic_category()).message());
}

}  // namespace corvalt
