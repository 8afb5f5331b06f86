#pragma once

#include <QString>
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

  // The hotkey held through the desktop's global shortcuts. While the
  // desktop is asked for `wanted`, the card shows it and says so; once it
  // has answered, the card shows the key the desktop assigned (`trigger`,
  // as the desktop writes it), or that it assigned none and where to set
  // one. `desktop_settings` names where the desktop's shortcuts are set.
  void show_desktop_asking(const KeyCombo& wanted);
  // `asked_again`: the answer to a Change, where a desktop that keeps its
  // own choice is said to decide.
  void show_desktop_assigned(const QString& trigger, const KeyCombo& wanted,
                             const QString& desktop_settings, bool asked_again = false);
  // The desktop did not answer a new request; its key stays.
  void show_desktop_unchanged(const QString& reason);
  // The line under the combination, if any.
  KitLabel* note() const { return note_; }

 signals:
  void change_requested();
  // The card grew a line: the window fits itself to it.
  void layout_changed();

 private:
  // The one line under the combination, made when first needed.
  void set_note(const QString& text);

  KitLabel* combo_label_ = nullptr;
  KitButton* change_ = nullptr;
  KitLabel* note_ = nullptr;
  QString assigned_;   // what the desktop assigned last; empty: none
  QString idle_text_;  // what the label shows through the desktop, no capture running
  bool through_desktop_ = false;
};

// Whether the desktop's description of a key ("Ctrl+Alt+K") names the
// trigger asked for ("CTRL+ALT+K").
bool same_trigger(const QString& described, const std::string& asked);

}  // namespace corvalt::ui
