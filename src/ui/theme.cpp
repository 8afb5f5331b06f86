#include "ui/theme.h"

#include <QApplication>
#include <QPalette>

#include "theme/recolor.h"
#include "ui/widgets/kit_focus.h"
#include "ui/widgets/qcolor.h"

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
