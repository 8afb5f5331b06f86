#include "ui/widgets/kit_label.h"

#include <QPainter>

#include "ui/widgets/kit_accessible.h"
#include "ui/widgets/kit_theme.h"

namespace corvalt::ui {

KitLabel::KitLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), text_color_(kit_theme().text) {
  kit::ensure_accessible_factory();
  setAutoFillBackground(false);
  setFont(kit_font());
  set_text_color(text_color_);
}

void KitLabel::set_text_color(QColor color) {
  text_color_ = color;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  setPalette(pal);
  update();
}

void KitLabel::set_logo(const QPixmap& light, const QPixmap& dark, QSize shown) {
  const QPixmap& chosen = dark.isNull() ? light : dark;
  if (chosen.isNull() || shown.isEmpty()) return;
  logo_ = chosen;
  logo_size_ = shown;
  scaled_ratio_ = 0;
  setFixedSize(shown);
  update();
}

void KitLabel::paintEvent(QPaintEvent* event) {
  if (logo_.isNull()) return QLabel::paintEvent(event);
  // Sampled afresh for the pixel ratio of the screen being painted, so the
  // 2x artwork maps one to one on a 2x screen and is averaged down on 1x.
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  if (ratio != scaled_ratio_) {
    scaled_ = logo_.scaled(logo_size_ * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled_.setDevicePixelRatio(ratio);
    scaled_ratio_ = ratio;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const QSizeF logical = scaled_.deviceIndependentSize();
  p.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2),
               scaled_);
}

}  // namespace corvalt::ui
