#include "ui/widgets/kit_entry.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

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
}

void KitEntry::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  emit focus_lost();
}

}  // namespace corvalt::ui
