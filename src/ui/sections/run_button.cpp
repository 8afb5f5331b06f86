#include "ui/sections/run_button.h"

#include "theme/colors.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

RunButton::RunButton(Rgb accent, QWidget* parent) : KitButton("Start", parent) {
  setObjectName("run_button");
  setFixedHeight(42);
  setFont(kit_font(15, true));
  const auto [fill, hover] = glass_colors(accent);
  set_style(qcolor(fill), qcolor(hover), qcolor(accent), 1);
  set_tint_role(this, TintRole::bg_only);
}

void RunButton::show_running() {
  show_red("Stop");
}

void RunButton::show_recording() {
  show_red("Stop Recording");
}

void RunButton::show_red(const QString& text) {
  setText(text);
  set_colors(qcolor(RED), qcolor(RED_HOVER));
}

void RunButton::show_stopped(const QString& text, Rgb accent) {
  const auto [fill, hover] = glass_colors(accent);
  setText(text);
  set_style(qcolor(fill), qcolor(hover), qcolor(accent), 1);
}

}  // namespace corvalt::ui
