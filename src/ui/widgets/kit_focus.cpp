#include "ui/widgets/kit_focus.h"

#include <algorithm>

#include "theme/colors.h"
#include "ui/widgets/qcolor.h"

namespace corvalt::ui::kit {
namespace {

QColor& ring_color() {
  static QColor color = qcolor(DEFAULT_ACCENT);
  return color;
}

}  // namespace

QColor focus_ring_color() {
  return ring_color();
}

void set_focus_ring_color(const QColor& color) {
  if (color.isValid()) ring_color() = color;
}

void paint_focus_ring(QPainter& p, const QRectF& shape, qreal radius, qreal inset) {
  const qreal half = kFocusRingWidth / 2;
  const QRectF r = shape.adjusted(inset + half, inset + half, -inset - half, -inset - half);
  if (r.width() <= 0 || r.height() <= 0) return;
  const qreal rr = std::clamp<qreal>(radius - inset - half, 0, std::min(r.width(), r.height()) / 2);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(focus_ring_color(), kFocusRingWidth));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, rr, rr);
  p.restore();
}

std::optional<bool> keyboard_focus_reason(Qt::FocusReason reason) {
  switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
      return true;
    case Qt::MouseFocusReason:
      return false;
    default:  // popup closed, window activated again, menu bar
      return std::nullopt;
  }
}

}  // namespace corvalt::ui::kit
