#pragma once

#include <QColor>

namespace corvalt::ui {

// The colours painted outside the rounded corners, one per corner, so that a
// widget blends into whatever lies behind each of its corners.
struct CornerColors {
  QColor top_left, top_right, bottom_right, bottom_left;
  bool operator==(const CornerColors&) const = default;
};

}  // namespace corvalt::ui
