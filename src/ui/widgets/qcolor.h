#pragma once

#include <QColor>

#include "theme/colors.h"

namespace corvalt::ui {

// The one place where the program's colours become Qt colours.
inline QColor qcolor(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// A colour that Qt hands back (the platform's colour chooser), opaque.
inline Rgb rgb_of(const QColor& c) {
  return Rgb::clamped(c.red(), c.green(), c.blue());
}

}  // namespace corvalt::ui
