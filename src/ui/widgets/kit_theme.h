#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace corvalt::ui {

// Fonts, radii and the default colours of the kit. The values come from
// assets/theme.json; the built-in defaults are the same values, so a missing
// or damaged file changes nothing visible.
struct KitTheme {
  QString font_family;
  int font_size;
  int title_size;
  int button_radius;
  int card_radius;
  int entry_radius;
  QColor text;
  QColor text_disabled;
  QColor entry_fill;
  QColor entry_border;
  QColor entry_text;
  QColor placeholder;
  QColor scrollbar;
  QColor scrollbar_hover;
  QColor menu_fill;
  QColor menu_text;
  QColor menu_hover;
  QColor button_text;
};

// The theme in use (the built-in defaults until load_kit_theme runs).
const KitTheme& kit_theme();
// Replaces the theme in use with the file's; a missing or unreadable file
// gives the built-in defaults, and a member that is missing or has the wrong
// type keeps its default alone.
void load_kit_theme(const QString& path);

// The built-in defaults, and the theme a file describes (without installing it).
const KitTheme& default_kit_theme();
KitTheme read_kit_theme(const QString& path);

// A font of the theme: size 0 is the default size (pixels), an empty family
// the default family.
QFont kit_font(int size = 0, bool bold = false, const QString& family = {});

}  // namespace corvalt::ui
