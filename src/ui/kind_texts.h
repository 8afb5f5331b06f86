#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <string>

#include "model/kinds.h"

namespace corvalt::ui {

// The menus show a kind by its word ("sec", "left").
template <typename Kind>
QString kind_text(Kind kind) {
  return QString::fromLatin1(name(kind).data(), static_cast<qsizetype>(name(kind).size()));
}

template <typename Kind>
QStringList kind_texts(std::initializer_list<Kind> kinds) {
  QStringList texts;
  for (Kind k : kinds) texts << kind_text(k);
  return texts;
}

// A menu's text back to its unit; the menus offer no other words.
inline TimeUnit unit_from_text(const QString& text) {
  return parse_time_unit(text.toStdString()).value_or(TimeUnit::Ms);
}

}  // namespace corvalt::ui
