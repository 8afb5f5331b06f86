#include "ui/widgets/kit_radio.h"

#include <QPainter>

namespace corvalt::ui {

KitRadioButton::KitRadioButton(const QString& text, QWidget* parent) : AccentToggle(text, parent) {}

void KitRadioButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF box = kit::indicator_rect(*this);
  const qreal ring = 2.0;
  const QRectF ring_rect = box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
  if (isChecked()) {
    const QColor a = checked_color();
    p.setPen(QPen(a, ring));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring_rect);
    p.setPen(Qt::NoPen);
    p.setBrush(a);
    p.drawEllipse(box.center(), box.width() * 0.25, box.height() * 0.25);
  } else {
    p.setPen(QPen(outline_color(), ring));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring_rect);
  }
  paint_text(p);
}

}  // namespace corvalt::ui
