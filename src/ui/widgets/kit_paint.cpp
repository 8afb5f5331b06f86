#include "ui/widgets/kit_paint.h"

#include <QPainterPath>
#include <algorithm>

namespace corvalt::ui::kit {

void paint_shape(QPainter& p, const QRectF& rect, const Shape& s) {
  if (rect.isEmpty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const qreal r = std::clamp<qreal>(s.radius, 0, std::min(rect.width(), rect.height()) / 2);
  const qreal bw = std::clamp<qreal>(s.border_width, 0, std::min(rect.width(), rect.height()) / 2);
  const bool has_border = bw > 0 && s.border.isValid() && s.border.alpha() > 0;

  QPainterPath outer;
  outer.addRoundedRect(rect, r, r);
  const QRectF inner_rect = rect.adjusted(bw, bw, -bw, -bw);
  const qreal ir = std::max<qreal>(0, r - bw);
  QPainterPath inner;
  inner.addRoundedRect(inner_rect, ir, ir);

  std::optional<CornerColors> corners = s.corners;
  if (!corners && s.backdrop)
    corners = CornerColors{*s.backdrop, *s.backdrop, *s.backdrop, *s.backdrop};
  if (corners && r > 0) {
    // With an opaque shape on top, painting whole corner squares first lets the
    // shape's antialiased edge blend into the backdrop without a seam; a
    // see-through shape gets only the area outside its rounded rect.
    const bool opaque_over =
        s.fill && s.fill->alpha() == 255 && (!has_border || s.border.alpha() == 255);
    const QRectF squares[4] = {
        {rect.left(), rect.top(), r, r},
        {rect.right() - r, rect.top(), r, r},
        {rect.right() - r, rect.bottom() - r, r, r},
        {rect.left(), rect.bottom() - r, r, r},
    };
    const QColor colors[4] = {corners->top_left, corners->top_right, corners->bottom_right,
                              corners->bottom_left};
    for (int i = 0; i < 4; ++i) {
      if (!colors[i].isValid()) continue;
      if (opaque_over) {
        p.fillRect(squares[i], colors[i]);
      } else {
        QPainterPath sq;
        sq.addRect(squares[i]);
        p.fillPath(sq.subtracted(outer), colors[i]);
      }
    }
  }

  if (has_border) {
    if (s.fill && s.fill->alpha() > 0) {
      p.fillPath(outer, s.border);
      p.fillPath(inner, *s.fill);
    } else {
      p.fillPath(outer.subtracted(inner), s.border);
    }
  } else if (s.fill && s.fill->alpha() > 0) {
    p.fillPath(outer, *s.fill);
  }
  p.restore();
}

QColor darken(const QColor& c, double factor) {
  auto d = [&](int x) { return std::clamp(static_cast<int>(x * factor), 0, 255); };
  return QColor(d(c.red()), d(c.green()), d(c.blue()), c.alpha());
}

QString symbol_accessible_name(const QString& text) {
  const QString t = text.trimmed();
  if (t == QStringLiteral("▲")) return QStringLiteral("Increase");
  if (t == QStringLiteral("▼")) return QStringLiteral("Decrease");
  if (t == QStringLiteral("✕") || t == QStringLiteral("x") || t == QStringLiteral("×"))
    return QStringLiteral("Close");
  if (t == QStringLiteral("?")) return QStringLiteral("Help");
  return {};
}

}  // namespace corvalt::ui::kit
