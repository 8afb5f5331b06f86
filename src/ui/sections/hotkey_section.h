#pragma once

#include <string>
#include <vector>

#include "model/key_combo.h"
#include "model/kinds.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {

class KitButton;
class KitLabel;

// The hotkey card: the start/stop hotkey and its "Change" button. The
// capture itself runs through the hotkey bridge; the window stores the
// result.
class HotkeySection : public RoundedFrame {
  Q_OBJECT

 public:
  HotkeySection(const KeyCombo& hotkey, QWidget* parent = nullptr);

  // The combination, or the capture prompt with "Change" reading "Cancel".
  void show_combo(const KeyCombo& combo);
  void show_capture_prompt();
  KitLabel* label() const { return combo_label_; }
  // Where the hotkey cannot listen (Wayland), one line under it says so and
  // how to start and stop from a desktop shortcut instead.
  void show_not_global();
  // A mouse button as the hotkey, in words ("Mouse back").
  void show_mouse_button(MouseButton button);
  // Where the mouse cannot be heard (Wayland), one line says that a mouse
  // button as the hotkey needs X11.
  void show_buttons_unavailable();

 signals:
  void change_requested();

 private:
  KitLabel* combo_label_ = nullptr;
  KitButton* change_ = nullptr;
};

}  // namespace corvalt::ui
