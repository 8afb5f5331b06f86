#include "ui/widgets/kit_button.h"

#include <QFontMetrics>
#include <QPainter>

#include "theme/colors.h"
#include "ui/widgets/kit_paint.h"
#include "ui/widgets/kit_theme.h"

namespace corvalt::ui {

KitButton::KitButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent),
      border_color_(kit_theme().entry_border),
      text_color_(kit_theme().button_text),
      radius_(kit_theme().button_radius) {
  const auto [fill, hover] = _glass_colors(DEFAULT_ACCENT);
  fill_ = QColor(QString::fromStdString(fill));
  hover_ = QColor(QString::fromStdString(hover));
  setText(text);
  setFont(kit_font());
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover, true);
  setCursor(Qt::PointingHandCursor);
  if (const QString name = kit::symbol_accessible_name(text); !name.isEmpty())
    setAccessibleName(name);
}

void KitButton::set_colors(QColor fill, QColor hover) {
  fill_ = fill;
  hover_ = hover;
  update();
}

void KitButton::set_border(QColor color, int width) {
  border_color_ = color;
  border_width_ = std::max(0, width);
  update();
}

void KitButton::set_text_color(QColor color) {
  text_color_ = color;
  update();
}

void KitButton::set_radius(int radius) {
  radius_ = std::max(0, radius);
  update();
}

void KitButton::set_backdrop(std::optional<QColor> color) {
  backdrop_ = color;
  update();
}

void KitButton::set_corner_backdrops(std::optional<CornerColors> corners) {
  corners_ = corners;
  update();
}

void KitButton::set_style(QColor fill, QColor hover, QColor border, int border_width) {
  fill_ = fill;
  hover_ = hover;
  border_color_ = border;
  border_width_ = std::max(0, border_width);
  update();
}

QSize KitButton::sizeHint() const {
  const QFontMetrics fm(font());
  const int w = fm.horizontalAdvance(text()) + 2 * 14;
  const int h = std::max(28, fm.height() + 10);
  return {std::max(w, h), h};
}

QSize KitButton::minimumSizeHint() const {
  return sizeHint();
}

bool KitButton::hovered() const {
  return isEnabled() && underMouse();
}

QColor KitButton::state_fill(QColor normal, QColor hovered_color) const {
  if (!isEnabled()) return normal;
  if (isDown()) return kit::darken(hovered() ? hovered_color : normal, 0.9);
  if (hovered()) return hovered_color;
  return normal;
}

void KitButton::paint_background(QPainter& p, QColor fill) const {
  kit::paint_shape(p, QRectF(rect()),
                   {fill, border_color_, border_width_, radius_, backdrop_, corners_});
}

void KitButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // A disabled button keeps its fill (a disabled swatch still shows its
  // colour); only its text is muted.
  paint_background(p, state_fill(fill_, hover_));
  p.setFont(font());
  p.setPen(isEnabled() ? text_color_ : kit_theme().text_disabled);
  const QRect text_rect = rect().adjusted(border_width_ + 2, 0, -border_width_ - 2, 0);
  p.drawText(text_rect, Qt::AlignCenter,
             QFontMetrics(font()).elidedText(text(), Qt::ElideRight, text_rect.width()));
}

}  // namespace corvalt::ui
