#include "ui/widgets/rounded_frame.h"

#include <QPainter>

#include "ui/widgets/kit_accessible.h"
#include "ui/widgets/kit_paint.h"
#include "ui/widgets/kit_theme.h"

namespace corvalt::ui {

RoundedFrame::RoundedFrame(QWidget* parent)
    : QFrame(parent), border_color_(kit_theme().entry_border), radius_(kit_theme().card_radius) {
  kit::ensure_accessible_factory();
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
}

void RoundedFrame::set_fill(std::optional<QColor> fill) {
  fill_ = fill;
  update();
}

void RoundedFrame::set_border(QColor color, int width) {
  border_color_ = color;
  border_width_ = std::max(0, width);
  update();
}

void RoundedFrame::set_radius(int radius) {
  radius_ = std::max(0, radius);
  update();
}

void RoundedFrame::set_backdrop(std::optional<QColor> color) {
  backdrop_ = color;
  update();
}

void RoundedFrame::set_corner_backdrops(std::optional<CornerColors> corners) {
  corners_ = corners;
  update();
}

void RoundedFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  kit::paint_shape(p, QRectF(rect()),
                   {fill_, border_color_, border_width_, radius_, backdrop_, corners_});
}

}  // namespace corvalt::ui
