#include "ui/widgets/kit_check_box.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/colors.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/kit_toggle_paint.h"

namespace corvalt::ui {

KitCheckBox::KitCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent),
      accent_(QColor(QString::fromLatin1(DEFAULT_ACCENT))),
      accent_hover_(accent_.darker(115)),
      border_color_(QColor(QString::fromStdString(corvalt::palette().BORDER))),
      text_color_(kit_theme().text),
      check_color_(QColor(QString::fromStdString(corvalt::palette().BG))) {
  setFont(kit_font());
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover, true);
  setCursor(Qt::PointingHandCursor);
}

void KitCheckBox::set_accent(QColor fill, QColor hover) {
  accent_ = fill;
  accent_hover_ = hover;
  update();
}

void KitCheckBox::set_border_color(QColor color) {
  border_color_ = color;
  update();
}

void KitCheckBox::set_text_color(QColor color) {
  text_color_ = color;
  update();
}

void KitCheckBox::set_check_color(QColor color) {
  check_color_ = color;
  update();
}

QSize KitCheckBox::sizeHint() const {
  return kit::toggle_size_hint(*this, text());
}

bool KitCheckBox::hitButton(const QPoint& pos) const {
  return rect().contains(pos);
}

void KitCheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool hot = isEnabled() && underMouse();
  const QRectF box = kit::indicator_rect(*this);
  const qreal radius = 4.5;
  if (checkState() != Qt::Unchecked) {
    p.setPen(Qt::NoPen);
    p.setBrush(hot ? accent_hover_ : accent_);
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
    p.setPen(QPen(hot ? accent_hover_ : border_color_, w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2, radius - w / 2);
  }
  kit::paint_toggle_text(p, *this, text(), text_color_);
}

}  // namespace corvalt::ui
