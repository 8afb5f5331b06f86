#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "input/hotkey_listener.h"
#include "model/key_combo.h"

namespace corvalt::ui {

// Which setting a key capture is for.
enum class CaptureTarget { key_to_press, hotkey };

// Whether a run that presses `keys` would press `hotkey` as well, and so
// stop itself at its first press.
bool presses_hotkey(const KeyCombo& keys, const KeyCombo& hotkey);

// Brings the global keyboard listener's callbacks to the UI thread. The
// hotkey and the end of a capture arrive as queued signals, so the settings
// record is only ever touched on the UI thread. The record hooks are the
// exception: they feed the recorder synchronously on the listener thread.
class HotkeyBridge : public QObject {
  Q_OBJECT

 public:
  // The listener must outlive the bridge's use of it (App stops the listener
  // before the bridge goes).
  explicit HotkeyBridge(HotkeyListener& listener, QObject* parent = nullptr);

  // Installs the hotkey; its presses arrive as hotkey_pressed(), its
  // releases (after a press) as hotkey_released().
  void set_hotkey(const KeyCombo& keys);
  // A mouse button as the hotkey, likewise; false where the mouse cannot be
  // heard (then buttons_error() says why).
  bool set_hotkey_button(MouseButton button);
  std::optional<std::string> buttons_error() const { return listener_.buttons_error(); }
  // Starts a combination capture for `target`; a capture of the hotkey
  // installs the new hotkey at once on the listener thread. The result
  // arrives as key_captured(); Escape pressed alone ends it without one, as
  // capture_cancelled(). A capture of the hotkey also takes a press of the
  // middle or an extra mouse button, installed at once and reported as
  // hotkey_button_captured(). A new capture replaces a running one.
  // `refuse`, when given, is asked on the listener thread about each
  // result: a refused combination is neither installed nor stored, and
  // arrives as capture_refused() instead.
  void start_capture(CaptureTarget target, std::function<bool(const KeyCombo&)> refuse = {});
  void cancel_capture();
  // The capture that runs, if any (UI thread's view).
  std::optional<CaptureTarget> capturing() const { return capturing_; }

  // Record hooks run on the listener thread, synchronously, while recording.
  void set_record_hooks(HotkeyListener::KeyHook on_press = {},
                        HotkeyListener::KeyHook on_release = {});

  const std::optional<std::string>& listening_error() const;
  void stop();
  HotkeyListener& listener() { return listener_; }

 signals:
  // The hotkey went down, and came up again. Any source of a global
  // shortcut's press and release (the GlobalShortcuts portal's Activated and
  // Deactivated) emits these two, and the window's toggle and hold-to-run
  // modes work with it unchanged.
  void hotkey_pressed();
  void hotkey_released();
  void hotkey_button_captured(corvalt::MouseButton button);
  void key_captured(corvalt::ui::CaptureTarget target, const corvalt::KeyCombo& combo);
  void capture_cancelled(corvalt::ui::CaptureTarget target);
  void capture_refused(corvalt::ui::CaptureTarget target, const corvalt::KeyCombo& combo);

 private:
  HotkeyListener& listener_;
  std::optional<CaptureTarget> capturing_;
};

}  // namespace corvalt::ui

Q_DECLARE_METATYPE(corvalt::ui::CaptureTarget)
Q_DECLARE_METATYPE(corvalt::KeyCombo)
