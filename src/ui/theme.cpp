#include "ui/theme.h"

#include "theme/recolor.h"

namespace corvalt::ui {

Theme::Theme(QObject* parent) : QObject(parent) {}

void Theme::load(const QString& kit_theme_path, const std::string& accent) {
  load_kit_theme(kit_theme_path);
  accent_ = accent;
  _recolor_theme(accent_);
}

const Palette& Theme::palette() const {
  return corvalt::palette();
}

const KitTheme& Theme::kit() const {
  return kit_theme();
}

std::pair<QColor, QColor> Theme::glass_colors() const {
  const auto [fill, hover] = _glass_colors(accent_);
  return {color(fill), color(hover)};
}

void Theme::apply_accent(const std::string& accent) {
  accent_ = accent;
  _recolor_theme(accent_);
  emit changed();
}

QColor Theme::color(const std::string& color_string) {
  return QColor(QString::fromStdString(color_string));
}

}  // namespace corvalt::ui
