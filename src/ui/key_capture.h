#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <optional>
#include <set>

#include "model/key_combo.h"
#include "storage/config.h"
#include "ui/hotkey_bridge.h"
#include "ui/window_key_capture.h"

class QKeyEvent;

namespace corvalt::ui {

class ActionSection;
class HotkeySection;

// The capture of a key combination for the hotkey or for the key to repeat:
// which card waits for keys, what its label says meanwhile, the combination
// it takes into the settings, and the keys that belong to the capture rather
// than to the window's controls. UI thread.
class KeyCapture : public QObject {
  Q_OBJECT

 public:
  KeyCapture(Config& cfg, HotkeyBridge& bridge, HotkeySection& hotkey, ActionSection& action,
             QObject* parent = nullptr);

  // Starts a capture for `target`. A second request for the capture that
  // runs cancels it (the button reads "Cancel"); one for the other card
  // replaces it.
  void capture(CaptureTarget target);
  // Ends the capture that runs, if any, as its Cancel would.
  void cancel();
  bool active() const { return target_.has_value(); }
  // Installs the saved hotkey, a mouse button or keys, at start-up; false
  // when the card had to add that the mouse cannot be heard (the setting
  // stays for the next X11 session).
  bool install_saved_hotkey();
  // A key event of the window. Where the listener hears no keys, a capture
  // takes the keys the window receives. Keys pressed during a capture belong
  // to it, not to the window's controls (a Space must not press the focused
  // "Cancel"); whether `event` is one.
  bool take_key(QKeyEvent* event);

 signals:
  // A captured combination or mouse button went into the settings.
  void captured();
  // The hotkey's keys changed.
  void hotkey_keys_changed(const corvalt::KeyCombo& combo);
  // A combination was refused as the key to repeat; `text` says why.
  void refused(const QString& text);

 private:
  void on_key_captured(CaptureTarget target, const KeyCombo& combo);
  void on_capture_cancelled(CaptureTarget target);
  void on_capture_refused(CaptureTarget target, const KeyCombo& combo);
  void on_hotkey_button_captured(MouseButton button);
  // A press during a capture that takes the window's keys.
  void window_capture_press(QKeyEvent* event);
  bool swallow_key(QKeyEvent* event);
  // The capture of `target` is over, whatever ended it.
  void ended(CaptureTarget target);
  // The card of `target` shows its current combination again.
  void show_idle(CaptureTarget target);

  Config& cfg_;
  HotkeyBridge& bridge_;
  HotkeySection& hotkey_;
  ActionSection& action_;
  // The capture that runs, so that a replaced capture's label can go back
  // to its combination.
  std::optional<CaptureTarget> target_;
  WindowKeyCapture window_capture_;
  // The keys that were down during a capture, and when the last one ended.
  std::set<quint32> keys_down_;
  QElapsedTimer end_;
};

}  // namespace corvalt::ui
