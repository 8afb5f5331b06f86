#include "ui/theme.h"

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

}  // namespace corvalt::ui
