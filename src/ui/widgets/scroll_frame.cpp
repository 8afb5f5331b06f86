#include "ui/widgets/scroll_frame.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/widgets/kit_theme.h"

namespace corvalt::ui {

KitScrollBar::KitScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  setAttribute(Qt::WA_Hover, true);
  setFocusPolicy(Qt::NoFocus);
  setFixedWidth(10);
}

QRect KitScrollBar::handle_rect() const {
  const int range = maximum() - minimum();
  const int track = height() - 4;
  if (track <= 0) return {};
  if (range <= 0) return {2, 2, width() - 4, track};
  const int len = std::max(20, int(qint64(track) * pageStep() / (range + pageStep())));
  const int pos = int(qint64(track - len) * (value() - minimum()) / range);
  return {2, 2 + pos, width() - 4, len};
}

void KitScrollBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRect h = handle_rect();
  if (h.isEmpty() || maximum() <= minimum()) return;
  const bool hot = underMouse() || drag_offset_ >= 0;
  p.setPen(Qt::NoPen);
  p.setBrush(hot ? kit_theme().scrollbar_hover : kit_theme().scrollbar);
  const qreal r = h.width() / 2.0;
  p.drawRoundedRect(QRectF(h), r, r);
}

void KitScrollBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QScrollBar::mousePressEvent(event);
  const QRect h = handle_rect();
  const int y = int(event->position().y());
  if (h.contains(event->position().toPoint())) {
    drag_offset_ = y - h.top();
  } else {
    triggerAction(y < h.top() ? SliderPageStepSub : SliderPageStepAdd);
  }
  update();
}

void KitScrollBar::mouseMoveEvent(QMouseEvent* event) {
  if (drag_offset_ < 0) return;
  const int range = maximum() - minimum();
  const int track = height() - 4 - handle_rect().height();
  if (track <= 0 || range <= 0) return;
  const int top = int(event->position().y()) - drag_offset_ - 2;
  setValue(minimum() + int(qint64(std::clamp(top, 0, track)) * range / track));
}

void KitScrollBar::mouseReleaseEvent(QMouseEvent*) {
  drag_offset_ = -1;
  update();
}

ScrollFrame::ScrollFrame(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBar(new KitScrollBar(this));
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  content_->setAutoFillBackground(false);
  setWidget(content_);
  set_fill(std::nullopt);
}

void ScrollFrame::set_fill(std::optional<QColor> fill) {
  fill_ = fill;
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, fill.value_or(Qt::transparent));
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(fill.has_value());
  setPalette(pal);
  setAutoFillBackground(false);
  update();
}

}  // namespace corvalt::ui
