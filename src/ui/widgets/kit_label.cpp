#include "ui/widgets/kit_label.h"

#include <QEvent>

#include "ui/widgets/kit_theme.h"

namespace corvalt::ui {

KitLabel::KitLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), text_color_(kit_theme().text) {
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
  logo_ = dark.isNull() ? light : dark;
  if (logo_.isNull() || shown.isEmpty()) return;
  logo_size_ = shown;
  setFixedSize(shown);
  update_logo();
}

void KitLabel::update_logo() {
  if (logo_.isNull()) return;
  const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
  QPixmap scaled = logo_.scaled(logo_size_ * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(dpr);
  setAlignment(Qt::AlignCenter);
  setPixmap(scaled);
}

void KitLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // Moving to a screen with another pixel ratio needs a freshly sampled image.
  if (event->type() == QEvent::ScreenChangeInternal) update_logo();
}

}  // namespace corvalt::ui
