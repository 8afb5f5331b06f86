#include "ui/widgets/kit_entry.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "ui/widgets/kit_focus.h"
#include "ui/widgets/kit_paint.h"
#include "ui/widgets/kit_theme.h"

namespace corvalt::ui {

KitEntry::KitEntry(QWidget* parent)
    : QLineEdit(parent),
      fill_(kit_theme().entry_fill),
      border_color_(kit_theme().entry_border),
      text_color_(kit_theme().entry_text),
      radius_(kit_theme().entry_radius) {
  setFrame(false);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setFont(kit_font());
  setFocusPolicy(Qt::StrongFocus);
  setTextMargins(border_width_ + 4, 0, border_width_ + 4, 0);
  apply_palette();
  // A text too long for the field shows its beginning (the value's most
  // significant digits), not the end that the cursor leaves in view; the
  // user typing keeps the cursor where it is.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (!hasFocus()) home(false);
  });
}

void KitEntry::apply_palette() {
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Text, text_color_);
    pal.setColor(group, QPalette::PlaceholderText, kit_theme().placeholder);
    pal.setColor(group, QPalette::Base, Qt::transparent);
    pal.setColor(group, QPalette::Highlight, border_color_);
    pal.setColor(group, QPalette::HighlightedText, text_color_);
  }
  pal.setColor(QPalette::Disabled, QPalette::Text, kit_theme().text_disabled);
  pal.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
  setPalette(pal);
}

void KitEntry::set_fill(QColor color) {
  fill_ = color;
  update();
}

void KitEntry::set_border_color(QColor color) {
  border_color_ = color;
  apply_palette();
  update();
}

void KitEntry::set_text_color(QColor color) {
  text_color_ = color;
  apply_palette();
  update();
}

void KitEntry::set_radius(int radius) {
  radius_ = std::max(0, radius);
  update();
}

QSize KitEntry::sizeHint() const {
  const QFontMetrics fm(font());
  return {140, std::max(28, fm.height() + 10)};
}

void KitEntry::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    kit::paint_shape(p, QRectF(rect()), {fill_, border_color_, border_width_, radius_, {}, {}});
  }
  QLineEdit::paintEvent(event);
  if (hasFocus() && keyboard_focus_) {
    QPainter p(this);
    kit::paint_focus_ring(p, QRectF(rect()), radius_, border_width_);
  }
}

void KitEntry::focusInEvent(QFocusEvent* event) {
  if (const auto keyboard = kit::keyboard_focus_reason(event->reason()))
    keyboard_focus_ = *keyboard;
  QLineEdit::focusInEvent(event);
  update();
}

void KitEntry::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A menu or a tool tip takes the focus only for a moment: the cursor stays.
  if (event->reason() != Qt::PopupFocusReason) home(false);
  update();
  emit focus_lost();
}

void KitEntry::set_step_handler(std::function<void(int)> step) {
  step_ = std::move(step);
}

void KitEntry::keyPressEvent(QKeyEvent* event) {
  if (step_ && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    int direction = 0, times = 1;
    switch (event->key()) {
      case Qt::Key_Up:
        direction = 1;
        break;
      case Qt::Key_Down:
        direction = -1;
        break;
      case Qt::Key_PageUp:
        direction = 1;
        times = 10;
        break;
      case Qt::Key_PageDown:
        direction = -1;
        times = 10;
        break;
      default:
        break;
    }
    if (direction != 0) {
      event->accept();
      // The handler may replace the text (and this entry's state); copy it.
      const auto step = step_;
      for (int i = 0; i < times; ++i) step(direction);
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace corvalt::ui
