#include "ui/widgets/kit_radio.h"

#include <QFontMetrics>
#include <QPainter>

#include "theme/colors.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/kit_toggle_paint.h"

namespace corvalt::ui {

namespace kit {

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

}  // namespace kit

KitRadioButton::KitRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent),
      accent_(QColor(QString::fromLatin1(DEFAULT_ACCENT))),
      accent_hover_(accent_.darker(115)),
      border_color_(QColor(QString::fromStdString(corvalt::palette().BORDER))),
      text_color_(kit_theme().text) {
  setFont(kit_font());
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover, true);
  setCursor(Qt::PointingHandCursor);
}

void KitRadioButton::set_accent(QColor fill, QColor hover) {
  accent_ = fill;
  accent_hover_ = hover;
  update();
}

void KitRadioButton::set_border_color(QColor color) {
  border_color_ = color;
  update();
}

void KitRadioButton::set_text_color(QColor color) {
  text_color_ = color;
  update();
}

QSize KitRadioButton::sizeHint() const {
  return kit::toggle_size_hint(*this, text());
}

bool KitRadioButton::hitButton(const QPoint& pos) const {
  return rect().contains(pos);
}

void KitRadioButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool hot = isEnabled() && underMouse();
  const QRectF box = kit::indicator_rect(*this);
  const qreal ring = 2.0;
  const QRectF ring_rect = box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
  if (isChecked()) {
    const QColor a = hot ? accent_hover_ : accent_;
    p.setPen(QPen(a, ring));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring_rect);
    p.setPen(Qt::NoPen);
    p.setBrush(a);
    p.drawEllipse(box.center(), box.width() * 0.25, box.height() * 0.25);
  } else {
    p.setPen(QPen(hot ? accent_hover_ : border_color_, ring));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring_rect);
  }
  kit::paint_toggle_text(p, *this, text(), text_color_);
}

}  // namespace corvalt::ui
