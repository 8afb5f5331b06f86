#pragma once

#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {

class KitButton;

// The bottom bar: "?" at the left, "Macros" and "Theme" at the right, in a
// transparent frame that takes the backdrop's colour. The buttons signal;
// the window opens the overlays.
class BottomBar : public RoundedFrame {
  Q_OBJECT

 public:
  explicit BottomBar(QWidget* parent = nullptr);

  KitButton* help_button() const { return help_; }
  KitButton* macros_button() const { return macros_; }
  KitButton* theme_button() const { return theme_; }

 signals:
  void help_requested();
  void macros_requested();
  void theme_requested();

 private:
  KitButton* help_ = nullptr;
  KitButton* macros_ = nullptr;
  KitButton* theme_ = nullptr;
};

}  // namespace corvalt::ui
