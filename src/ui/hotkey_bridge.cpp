#include "ui/hotkey_bridge.h"

#include <QMetaObject>
#include <QPointer>
#include <set>
#include <string>

namespace corvalt::ui {

HotkeyBridge::HotkeyBridge(HotkeyListener& listener, QObject* parent)
    : QObject(parent), listener_(listener) {
  qRegisterMetaType<CaptureTarget>();
  qRegisterMetaType<KeyCombo>();
  listener_.set_release_callback([this] {
    QMetaObject::invokeMethod(this, &HotkeyBridge::hotkey_released, Qt::QueuedConnection);
  });
}

void HotkeyBridge::set_hotkey(const KeyCombo& keys) {
  // Runs on the listener thread; the queued emit only posts.
  listener_.set_hotkey(keys, [this] {
    QMetaObject::invokeMethod(this, &HotkeyBridge::hotkey_pressed, Qt::QueuedConnection);
  });
  listener_.set_hotkey_button(std::nullopt);
}

bool HotkeyBridge::set_hotkey_button(MouseButton button) {
  const bool heard = listener_.set_hotkey_button(button);
  listener_.drop_idle_button_listener();
  return heard;
}

bool presses_hotkey(const KeyCombo& keys, const KeyCombo& hotkey) {
  if (hotkey.empty()) return false;
  std::set<std::string> held;
  for (const auto& name : keys) held.insert(normalised_key_name(name));
  return hotkey.held_by(held);
}

void HotkeyBridge::start_capture(CaptureTarget target,
                                 std::function<bool(const KeyCombo&)> refuse) {
  capturing_ = target;
  listener_.start_capture(
      [this, target, refuse = std::move(refuse)](const KeyCombo& combo) {
        // On the listener thread. A new hotkey takes effect at once, from
        // its next press; everything else waits for the UI thread.
        const bool refused = refuse && refuse(combo);
        if (target == CaptureTarget::hotkey && !refused) set_hotkey(combo);
        QMetaObject::invokeMethod(
            this,
            [this, target, combo, refused] {
              if (capturing_ == target) capturing_.reset();
              listener_.drop_idle_button_listener();
              if (refused)
                emit capture_refused(target, combo);
              else
                emit key_captured(target, combo);
            },
            Qt::QueuedConnection);
      },
      true,
      [this, target] {
        // Escape alone: the capture ended without a result.
        QMetaObject::invokeMethod(
            this,
            [this, target] {
              if (capturing_ == target) capturing_.reset();
              listener_.drop_idle_button_listener();
              emit capture_cancelled(target);
            },
            Qt::QueuedConnection);
      },
      target == CaptureTarget::hotkey ? HotkeyListener::ButtonReceiver([this](MouseButton button) {
        // On the mouse listener thread, which is running already.
        listener_.set_hotkey_button(button);
        QMetaObject::invokeMethod(
            this,
            [this, button] {
              if (capturing_ == CaptureTarget::hotkey) capturing_.reset();
              emit hotkey_button_captured(button);
            },
            Qt::QueuedConnection);
      })
                                      : HotkeyListener::ButtonReceiver());
}

void HotkeyBridge::cancel_capture() {
  listener_.cancel_capture();
  capturing_.reset();
  listener_.drop_idle_button_listener();
}

void HotkeyBridge::set_record_hooks(HotkeyListener::KeyHook on_press,
                                    HotkeyListener::KeyHook on_release) {
  listener_.set_record_hooks(std::move(on_press), std::move(on_release));
}

const std::optional<std::string>& HotkeyBridge::listening_error() const {
  return listener_.listening_error();
}

void HotkeyBridge::stop() {
  listener_.stop();
}

}  // namespace corvalt::ui
