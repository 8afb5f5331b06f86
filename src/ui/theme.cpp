#include "ui/theme.h"

#include <QApplication>
#include <QPalette>

#include "theme/recolor.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_focus.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

Theme::Theme(QObject* parent) : QObject(parent) {}

void Theme::load(const QString& kit_theme_path, Rgb accent) {
  load_kit_theme(kit_theme_path);
  accent_ = accent;
  recolor_theme(accent_);
  kit::set_focus_ring_color(qcolor(accent_));
}

const Palette& Theme::palette() const {
  return corvalt::palette();
}

const KitTheme& Theme::kit() const {
  return kit_theme();
}

void Theme::apply_accent(Rgb accent) {
  accent_ = accent;
  recolor_theme(accent_);
  kit::set_focus_ring_color(qcolor(accent_));
  emit changed();
}

void Theme::style_accent_controls(QWidget& root) const {
  const auto [fill, hover] = glass_colors(accent_);
  const QColor a = qcolor(accent_), f = qcolor(fill), h = qcolor(hover);
  const QColor accent_hover = qcolor(darken(accent_, 0.78));
  const QColor border = qcolor(palette().border);
  for (QWidget* w : root.findChildren<QWidget*>()) {
    if (!accent_styled(w)) continue;
    if (auto* m = qobject_cast<OptionMenu*>(w)) {
      m->set_colors(f, f);
      m->set_menu_colors(h, f);
    } else if (auto* r = qobject_cast<KitRadioButton*>(w)) {
      r->set_accent(a, accent_hover);
      r->set_border_color(border);
    } else if (auto* c = qobject_cast<KitCheckBox*>(w)) {
      c->set_accent(a, accent_hover);
      c->set_border_color(border);
    } else if (auto* b = qobject_cast<KitButton*>(w)) {
      b->set_style(f, h, a, 1);
    }
  }
}

void Theme::style_accent_button(KitButton& button) const {
  const auto [fill, hover] = glass_colors(accent_);
  button.set_style(qcolor(fill), qcolor(hover), qcolor(accent_), 1);
}

void Theme::fill_window(QWidget& window) const {
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, qcolor(palette().bg));
  window.setPalette(pal);
}

void Theme::fill_entries(QWidget& root) const {
  const QColor entry_fill = qcolor(palette().entry_fill);
  for (auto* entry : root.findChildren<KitEntry*>())
    if (themed_entry(entry)) entry->set_fill(entry_fill);
}

void Theme::apply_toolkit_palette() {
  QPalette pal;
  const QColor window(0x2b, 0x2b, 0x2b), base(0x1d, 0x1e, 0x1e), text(0xdc, 0xe4, 0xee);
  pal.setColor(QPalette::Window, window);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::AlternateBase, window);
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  pal.setColor(QPalette::ButtonText, text);
  pal.setColor(QPalette::ToolTipBase, window);
  pal.setColor(QPalette::ToolTipText, text);
  pal.setColor(QPalette::PlaceholderText, QColor(0x9e, 0x9e, 0x9e));
  pal.setColor(QPalette::Highlight, QColor(0x1f, 0x6a, 0xa5));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
  QApplication::setPalette(pal);
}

}  // namespace corvalt::ui
