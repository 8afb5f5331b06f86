#pragma once

#include <QChar>
#include <QString>

namespace corvalt::ui {

// A user's text (a macro name) set inside a sentence of ours. A name that
// holds right-to-left letters or explicit direction controls (an unclosed
// U+202E) is isolated, so that it reorders nothing outside itself and our
// words and numbers around it keep their order; any other name is returned
// as it is.
inline QString isolated(const QString& text) {
  bool needed = false;
  for (const char32_t c : text.toUcs4()) {
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirAN:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirPDF:
      case QChar::DirRLI:
      case QChar::DirLRI:
      case QChar::DirFSI:
      case QChar::DirPDI:
        needed = true;
        break;
      default:
        break;
    }
    if (needed) break;
  }
  if (!needed) return text;
  // A pop (U+2069) of the name's own that closes no isolate of its own would
  // end ours early: it is left out, being invisible anyway.
  QString inner;
  int depth = 0;
  for (const char32_t c : text.toUcs4()) {
    const auto dir = QChar::direction(c);
    if (dir == QChar::DirLRI || dir == QChar::DirRLI || dir == QChar::DirFSI) ++depth;
    if (dir == QChar::DirPDI) {
      if (depth == 0) continue;
      --depth;
    }
    inner += QString::fromUcs4(&c, 1);
  }
  return QChar(0x2068) + inner + QChar(0x2069);  // first strong isolate ... pop
}

}  // namespace corvalt::ui
