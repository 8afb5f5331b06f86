#include "ui/widgets/kit_check_box.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/colors.h"
#include "ui/widgets/qcolor.h"

namespace corvalt::ui {

KitCheckBox::KitCheckBox(const QString& text, QWidget* parent)
    : AccentToggle(text, parent), check_color_(qcolor(corvalt::palette().bg)) {}

void KitCheckBox::set_check_color(QColor color) {
  check_color_ = color;
  update();
}

void KitCheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF box = kit::indicator_rect(*this);
  const qreal radius = 4.5;
  if (checkState() != Qt::Unchecked) {
    p.setPen(Qt::NoPen);
    p.setBrush(checked_color());
    p.drawRoundedRect(box, radius, radius);
    QPainterPath mark;
    const qreal s = box.width();
    if (checkState() == Qt::PartiallyChecked) {
      mark.moveTo(box.left() + s * 0.27, box.center().y());
      mark.lineTo(box.right() - s * 0.27, box.center().y());
    } else {
      mark.moveTo(box.left() + s * 0.24, box.top() + s * 0.52);
      mark.lineTo(box.left() + s * 0.42, box.top() + s * 0.70);
      mark.lineTo(box.left() + s * 0.77, box.top() + s * 0.32);
    }
    p.setPen(QPen(check_color_, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
  } else {
    const qreal w = 2.0;
    p.setPen(QPen(outline_color(), w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2, radius - w / 2);
  }
  paint_text(p);
}

}  // namespace corvalt::ui
