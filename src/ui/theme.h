#pragma once

#include <QObject>
#include <QString>

#include "theme/colors.h"
#include "ui/widgets/kit_theme.h"

class QWidget;

namespace corvalt::ui {

class KitButton;

// The window's look: the current palette, the kit theme and the accent. It is
// the only writer of the rotating palette roles; parts read the current
// values when they paint or recolour, and follow changed() to restyle.
// UI thread only.
class Theme : public QObject {
  Q_OBJECT

 public:
  explicit Theme(QObject* parent = nullptr);

  // The toolkit's dark appearance: what Qt itself draws (menus, tool tips,
  // the scrollbar) gets dark roles; the kit paints everything else itself.
  static void apply_toolkit_palette();

  // Loads the kit theme file (a missing or broken file gives the built-in
  // defaults) and recolours the palette from the accent. Emits nothing:
  // it runs before anything is built.
  void load(const QString& kit_theme_path, Rgb accent);

  const Palette& palette() const;
  const KitTheme& kit() const;
  Rgb accent() const { return accent_; }

  // A new accent: recolours the rotating roles and emits changed() once.
  void apply_accent(Rgb accent);
  // Gives the current accent to the controls below `root` that follow it
  // (their style role says so), and to one button.
  void style_accent_controls(QWidget& root) const;
  void style_accent_button(KitButton& button) const;
  // The window's fill, and the entry fill on the themed entries below
  // `root`.
  void fill_window(QWidget& window) const;
  void fill_entries(QWidget& root) const;

 signals:
  // The accent and the palette changed; the backdrop rebuilds and every
  // part restyles from the current values.
  void changed();

 private:
  Rgb accent_ = DEFAULT_ACCENT;
};

}  // namespace corvalt::ui
