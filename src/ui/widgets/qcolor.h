#pragma once

#include <QColor>
#include <QString>
#include <string_view>

namespace corvalt::ui {

// The palette keeps its colours as "#rrggbb" text, as the theme files and
// the settings hold them; this is the one place they become Qt colours.
inline QColor qcolor(std::string_view color) {
  return QColor(QString::fromUtf8(color.data(), static_cast<qsizetype>(color.size())));
}

}  // namespace corvalt::ui
