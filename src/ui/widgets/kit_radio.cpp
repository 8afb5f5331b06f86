#include "ui/widgets/kit_radio.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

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

void KitRadioButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool arrow =
      key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
  AccentToggle::keyPressEvent(event);
  if (!arrow || !hasFocus() || (event->modifiers() & ~Qt::KeypadModifier)) return;

  QList<QAbstractButton*> buttons;
  if (QButtonGroup* g = group())
    buttons = g->buttons();
  else if (autoExclusive() && parentWidget())
    for (auto* b : parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
      if (b->autoExclusive()) buttons << b;
  const auto here = buttons.indexOf(this);
  if (here < 0 || buttons.size() < 2) return;
  bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
  if ((key == Qt::Key_Left || key == Qt::Key_Right) && layoutDirection() == Qt::RightToLeft)
    forward = !forward;
  const auto n = buttons.size();
  for (qsizetype step = 1; step < n; ++step) {
    QAbstractButton* candidate = buttons[(here + (forward ? step : n - step)) % n];
    if (!candidate->isEnabled() || candidate->isHidden()) continue;
    if (isChecked()) candidate->click();
    candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    event->accept();
    return;
  }
}

}  // namespace corvalt::ui
