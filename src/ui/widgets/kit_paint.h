#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <optional>

#include "ui/widgets/corners.h"

// Painting shared by the kit's widgets (not part of the public kit API).
namespace corvalt::ui::kit {

struct Shape {
  std::optional<QColor> fill;
  QColor border;
  int border_width = 0;
  int radius = 0;
  std::optional<QColor> backdrop;
  std::optional<CornerColors> corners;
};

// Paints the backdrop outside the rounded corners, the border inside the
// rounded rect and the fill inside the border.
void paint_shape(QPainter& p, const QRectF& rect, const Shape& s);

// Each channel times the factor, truncated (alpha kept).
QColor darken(const QColor& c, double factor);

// "Increase" for "▲" and the like; empty for ordinary text.
QString symbol_accessible_name(const QString& text);

}  // namespace corvalt::ui::kit
