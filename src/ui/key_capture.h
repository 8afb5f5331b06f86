#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <optional>
#include <set>

#include "model/key_combo.h"
#include "storage/config.h"
#include "ui/hotkey_bridge.h"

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
  // Keys pressed during a capture belong to it, not to the window's controls
  // (a Space must not press the focused "Cancel"); whether `event` is one.
  bool swallow_key(QKeyEvent* event);

 signals:
  // A captured combination went into the settings.
  void captured();
  // A combination was refused as the key to repeat; `text` says why.
  void refused(const QString& text);

 private:
  void on_key_captured(CaptureTarget target, const KeyCombo& combo);
  void on_capture_cancelled(CaptureTarget target);
  void on_capture_refused(CaptureTarget target, const KeyCombo& combo);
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
  // The keys that were down during a capture, and when the last one ended.
  std::set<quint32> keys_down_;
  QElapsedTimer end_;
};

}  // namespace corvalt::ui
