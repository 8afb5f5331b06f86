#include "ui/widgets/kit_toggle.h"

#include <QFontMetrics>

#include <algorithm>

namespace corvalt::ui::kit {

QSize toggle_size_hint(const QWidget& w, const QString& text) {
  const QFontMetrics fm(w.font());
  const int tw = text.isEmpty() ? 0 : kIndicatorGap + fm.horizontalAdvance(text);
  return {kIndicator + 2 + tw, std::max(kIndicator + 4, fm.height() + 2)};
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

}  // namespace corvalt::ui::kit
