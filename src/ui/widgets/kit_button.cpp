#include "ui/widgets/kit_button.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "theme/colors.h"
#include "ui/widgets/kit_accessible.h"
#include "ui/widgets/kit_focus.h"
#include "ui/widgets/kit_paint.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/qcolor.h"

namespace corvalt::ui {

KitButton::KitButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent),
      border_color_(kit_theme().entry_border),
      text_color_(kit_theme().button_text),
      radius_(kit_theme().button_radius) {
  const auto [fill, hover] = glass_colors(DEFAULT_ACCENT);
  fill_ = qcolor(fill);
  hover_ = qcolor(hover);
  setText(text);
  setFont(kit_font());
  kit::ensure_accessible_factory();
  // Tab reaches it; a click does not take the focus (nor leave a ring).
  setFocusPolicy(Qt::TabFocus);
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
  paint_focus_ring(p);
}

bool KitButton::show_focus_ring() const {
  return hasFocus() && keyboard_focus_;
}

void KitButton::paint_focus_ring(QPainter& p) const {
  // Inside the border with a pixel of the fill between, so the ring reads
  // apart from an accent border.
  if (show_focus_ring()) kit::paint_focus_ring(p, QRectF(rect()), radius_, border_width_ + 1);
}

void KitButton::focusInEvent(QFocusEvent* event) {
  if (const auto keyboard = kit::keyboard_focus_reason(event->reason()))
    keyboard_focus_ = *keyboard;
  QAbstractButton::focusInEvent(event);
  update();
}

void KitButton::focusOutEvent(QFocusEvent* event) {
  return_down_ = false;
  QAbstractButton::focusOutEvent(event);
  update();
}

// Return presses the button as Space does: down on the press, the click on
// the release, so the key is up again before the button acts.
void KitButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (!event->isAutoRepeat() && isEnabled()) {
      return_down_ = true;
      setDown(true);
    }
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void KitButton::keyReleaseEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && return_down_) {
    event->accept();
    if (event->isAutoRepeat()) return;
    return_down_ = false;
    setDown(false);
    if (isEnabled()) click();
    return;
  }
  QAbstractButton::keyReleaseEvent(event);
}

}  // namespace corvalt::ui
