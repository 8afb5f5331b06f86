#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "model/key_combo.h"

namespace corvalt {
namespace portal {
class GlobalShortcuts;
}

namespace ui {

class HotkeySection;

// The start/stop hotkey through the desktop's global shortcuts, in a Wayland
// session, where no client hears other applications' keys: the desktop is
// asked for the hotkey as its preferred key, and the card shows what the
// desktop answers. Where the desktop offers no global shortcuts, the card
// keeps its advice to bind `corvalt --toggle` (when the keyboard listener
// cannot hear keys either).
class DesktopHotkey : public QObject {
  Q_OBJECT

 public:
  // Whether the hotkey goes through the desktop: a Wayland session.
  static bool wanted();

  // Starts asking at once. `listener_hears_keys`: the keyboard listener
  // works (X11 under XWayland), so its hotkey and advice stay as they are
  // when the desktop offers nothing.
  DesktopHotkey(HotkeySection& card, const KeyCombo& hotkey, bool listener_hears_keys,
                QObject* parent = nullptr);
  ~DesktopHotkey() override;

  // Whether the desktop holds the hotkey (it answered the session).
  bool bound() const { return bound_; }
  // A new hotkey: asks the desktop again with it as the preferred key.
  void change(const KeyCombo& hotkey);

 signals:
  // The desktop's shortcut was pressed, and released.
  void pressed();
  void released();

 private:
  void show_answer(const QString& trigger);

  HotkeySection& card_;
  std::unique_ptr<portal::GlobalShortcuts> shortcuts_;
  KeyCombo wanted_;
  bool listener_hears_keys_;
  bool bound_ = false;
  bool asked_again_ = false;  // a Change waits for the desktop's answer
};

}  // namespace ui
}  // namespace corvalt
