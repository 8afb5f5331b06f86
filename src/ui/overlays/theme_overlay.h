#pragma once

#include <QPointer>
#include <QString>
#include <array>
#include <string>
#include <vector>

#include "theme/colors.h"
#include "ui/overlays/overlay_frame.h"

#include <QColorDialog>

namespace corvalt::ui {

class KitButton;
class KitEntry;

struct AccentPreset {
  Rgb color;         // as listed; the swatch shows it harmonised
  const char* name;  // what a screen reader says besides the colour
};
extern const std::array<AccentPreset, 17> PRESET_COLORS;

// The overlay titled "Theme": the 17 preset swatches, the hex row (field,
// preview swatch, "Pick...") and the platform's colour chooser. Every pick
// is harmonised and reported through accent_picked, whose receiver makes it
// the accent and rethemes the window before the signal returns.
class ThemeOverlay : public OverlayFrame {
  Q_OBJECT
 public:
  // `accent_setting` is the accent setting's text, shown as stored.
  ThemeOverlay(QWidget* window, const std::string& accent_setting);

  // Makes the colour the accent, then writes it to the hex field, which
  // applies it once more through on_hex_changed.
  void pick_preset(Rgb color);
  // After every write of the hex field's text: a colour string (with or
  // without "#") is harmonised and applied; other text changes nothing.
  void on_hex_changed();
  // Opens the colour chooser, owned by the window; a confirmed colour is
  // harmonised and picked.
  void open_os_picker();
  // Recolours the Pick button for a new accent (the rest of the overlay
  // keeps the colours it opened with).
  void apply_accent(Rgb accent);

  KitEntry* hex_field() const { return hex_; }
  KitButton* preview() const { return preview_; }
  KitButton* pick_button() const { return pick_btn_; }
  const std::vector<KitButton*>& swatches() const { return swatches_; }
  // The chooser while it is open.
  QColorDialog* color_dialog() const { return dialog_; }

 signals:
  void accent_picked(corvalt::Rgb accent);

 private:
  QWidget* window_;
  Rgb accent_;  // the accent as this overlay last set or saw it
  KitEntry* hex_ = nullptr;
  KitButton* preview_ = nullptr;
  KitButton* pick_btn_ = nullptr;
  std::vector<KitButton*> swatches_;
  QPointer<QColorDialog> dialog_;
};

}  // namespace corvalt::ui
