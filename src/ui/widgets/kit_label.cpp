#include "ui/widgets/kit_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "ui/resources.h"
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
  logo_path_.clear();
  logo_size_ = shown;
  scaled_ratio_ = 0;
  setFixedSize(shown);
  update();
}

bool KitLabel::set_logo_file(const QString& path, QSize shown) {
  if (shown.isEmpty()) return false;
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  // The build's sample is the picture a 24-bit screen of ratio 1 gets from
  // the PNG, without the decoding.
  const QPixmap sampled =
      ratio == 1.0 && QPixmap::defaultDepth() >= 24 ? load_sampled_png(path, shown) : QPixmap();
  const QPixmap source = sampled.isNull() ? load_png(path) : QPixmap();
  if (sampled.isNull() && source.isNull()) return false;
  logo_ = QPixmap();
  logo_path_ = path;
  logo_size_ = shown;
  if (sampled.isNull()) {
    // Sampled now for the screen the window will most likely open on; the
    // decoded artwork (four times the shown size) goes when this returns.
    sample_logo(source, ratio);
  } else {
    scaled_ = sampled;
    scaled_ratio_ = 1.0;
  }
  setFixedSize(shown);
  update();
  return true;
}

void KitLabel::sample_logo(const QPixmap& source, qreal ratio) {
  scaled_ = source.scaled(logo_size_ * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  scaled_.setDevicePixelRatio(ratio);
  scaled_ratio_ = ratio;
}

void KitLabel::set_elided(bool elided) {
  elided_ = elided;
  if (elided) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // The row decides the width; the text's own width must not widen it.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
  }
  update();
}

bool KitLabel::text_cut() const {
  return elided_ && fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

bool KitLabel::event(QEvent* event) {
  // Decided when asked, so it follows every new text and width.
  if (elided_ && event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    if (text_cut())
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(event);
}

void KitLabel::paintEvent(QPaintEvent* event) {
  if (elided_ && !has_logo()) {
    QPainter p(this);
    const QRect r = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    return;
  }
  if (!has_logo()) return QLabel::paintEvent(event);
  // Sampled afresh for the pixel ratio of the screen being painted, so the
  // 2x artwork maps one to one on a 2x screen and is averaged down on 1x.
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  if (ratio != scaled_ratio_) sample_logo(logo_.isNull() ? load_png(logo_path_) : logo_, ratio);
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const QSizeF logical = scaled_.deviceIndependentSize();
  p.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2),
               scaled_);
}

}  // namespace corvalt::ui
