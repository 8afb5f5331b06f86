#include "ui/widgets/kit_toggle.h"

#include <QFontMetrics>

#include <algorithm>

namespace corvalt::ui::kit {

QSize toggle_size_hint(const QWidget& w, const QString& text) {
  const QFontMetrics fm(w.font());
  const int tw = text.isEmpty() ? 0 : kIndicatorGap + fm.horizontalAdvance(text);
  return {kIndicator + 2 + tw + kRingPad, std::max(kIndicator + 4, fm.height() + 2)};
}

QRectF indicator_rect(const QWidget& w) {
  return {1.0, (w.height() - kIndicator) / 2.0, double(kIndicator), double(kIndicator)};
}

void paint_toggle_text(QPainter& p, const QWidget& w, const QString& text, const QColor& color) {
  if (text.isEmpty()) return;
  p.setFont(w.font());
  p.setPen(w.isEnabled() ? color : kit_theme().text_disabled);
  const int x = kIndicator + 1 + kIndicatorGap;
  p.drawText(QRect(x, 0, w.width() - x, w.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void paint_toggle_focus(QPainter& p, const QWidget& w, const QString& text) {
  QRectF area;
  if (text.isEmpty()) {
    area = indicator_rect(w).adjusted(-1, -2, 1, 2);
  } else {
    const int x = kIndicator + 1 + kIndicatorGap;
    const int tw = QFontMetrics(w.font()).horizontalAdvance(text);
    area = QRectF(x - kRingPad, 0, tw + 2 * kRingPad - 1, w.height());
    area &= QRectF(w.rect());
  }
  paint_focus_ring(p, area, 6, 0);
}

}  // namespace corvalt::ui::kit
