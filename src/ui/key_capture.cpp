#include "ui/key_capture.h"

#include <QKeyEvent>
#include <functional>
#include <utility>

#include "ui/sections/action_section.h"
#include "ui/sections/hotkey_section.h"

namespace corvalt::ui {

KeyCapture::KeyCapture(Config& cfg, HotkeyBridge& bridge, HotkeySection& hotkey,
                       ActionSection& action, QObject* parent)
    : QObject(parent), cfg_(cfg), bridge_(bridge), hotkey_(hotkey), action_(action) {
  connect(&bridge_, &HotkeyBridge::key_captured, this, &KeyCapture::on_key_captured);
  connect(&bridge_, &HotkeyBridge::capture_cancelled, this, &KeyCapture::on_capture_cancelled);
  connect(&bridge_, &HotkeyBridge::capture_refused, this, &KeyCapture::on_capture_refused);
  connect(&bridge_, &HotkeyBridge::hotkey_button_captured, this,
          &KeyCapture::on_hotkey_button_captured);
}

void KeyCapture::capture(CaptureTarget target) {
  if (target_ == target) {
    // The button reads "Cancel": nothing changes.
    bridge_.cancel_capture();
    window_capture_.stop();
    on_capture_cancelled(target);
    return;
  }
  // A new capture replaces a running one, whose receiver is then never
  // called; that card's label goes back to its current combination.
  if (target_) show_idle(*target_);
  target_ = target;
  if (target == CaptureTarget::hotkey)
    hotkey_.show_capture_prompt();
  else
    action_.show_capture_prompt();
  // The hotkey as the key to repeat would stop every run at its first
  // press.
  std::function<bool(const KeyCombo&)> refuse;
  if (target == CaptureTarget::key_to_press)
    refuse = [hotkey = cfg_.hotkey](const KeyCombo& keys) { return presses_hotkey(keys, hotkey); };
  if (bridge_.listening_error())
    window_capture_.start();
  else
    bridge_.start_capture(target, std::move(refuse));
}

bool KeyCapture::install_saved_hotkey() {
  if (!cfg_.hotkey_button) {
    bridge_.set_hotkey(cfg_.hotkey);
    return true;
  }
  hotkey_.show_mouse_button(*cfg_.hotkey_button);
  if (bridge_.set_hotkey_button(*cfg_.hotkey_button)) return true;
  hotkey_.show_buttons_unavailable();
  return false;
}

void KeyCapture::cancel() {
  if (target_) capture(*target_);
}

void KeyCapture::show_idle(CaptureTarget target) {
  if (target == CaptureTarget::hotkey && cfg_.hotkey_button)
    hotkey_.show_mouse_button(*cfg_.hotkey_button);
  else if (target == CaptureTarget::hotkey)
    hotkey_.show_combo(cfg_.hotkey);
  else
    action_.show_key_combo(cfg_.key_to_press);
}

void KeyCapture::ended(CaptureTarget target) {
  if (target_ != target) return;
  target_.reset();
  end_.start();
}

void KeyCapture::on_capture_refused(CaptureTarget target, const KeyCombo& combo) {
  ended(target);
  show_idle(target);
  const QString keys = QString::fromStdString(format_hotkey(combo));
  const QString what = combo == cfg_.hotkey
                           ? QStringLiteral("%1 is the hotkey,").arg(keys)
                           : QStringLiteral("%1 presses the hotkey, %2,")
                                 .arg(keys, QString::fromStdString(format_hotkey(cfg_.hotkey)));
  emit refused(QStringLiteral("%1 so it cannot be the key to repeat: a run would stop itself at "
                              "its first press. Choose another key.")
                   .arg(what));
}

void KeyCapture::on_key_captured(CaptureTarget target, const KeyCombo& combo) {
  emit captured();
  // The hotkey itself was installed on the listener thread already.
  if (target == CaptureTarget::hotkey) {
    cfg_.hotkey = combo;
    cfg_.hotkey_button.reset();
    hotkey_.show_combo(combo);
    emit hotkey_keys_changed(combo);
  } else {
    cfg_.key_to_press = combo;
    action_.show_key_combo(combo);
  }
  ended(target);
}

void KeyCapture::on_capture_cancelled(CaptureTarget target) {
  if (target_ != target) return;  // a newer capture replaced it
  ended(target);
  show_idle(target);
}

void KeyCapture::on_hotkey_button_captured(MouseButton button) {
  emit captured();
  // Installed on the listener thread already, as a captured key is.
  cfg_.hotkey_button = button;
  hotkey_.show_mouse_button(button);
  ended(CaptureTarget::hotkey);
}

void KeyCapture::window_capture_press(QKeyEvent* event) {
  if (event->isAutoRepeat() || !target_) return;
  const bool modifier_held = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                                   Qt::AltModifier | Qt::MetaModifier);
  const CaptureTarget target = *target_;
  switch (window_capture_.press(event->key(), event->text(), modifier_held)) {
    case WindowKeyCapture::Outcome::going_on:
      break;
    case WindowKeyCapture::Outcome::captured:
      if (target == CaptureTarget::key_to_press &&
          presses_hotkey(window_capture_.result(), cfg_.hotkey)) {
        on_capture_refused(target, window_capture_.result());
        break;
      }
      if (target == CaptureTarget::hotkey) bridge_.set_hotkey(window_capture_.result());
      on_key_captured(target, window_capture_.result());
      break;
    case WindowKeyCapture::Outcome::cancelled:
      on_capture_cancelled(target);
      break;
  }
}

bool KeyCapture::take_key(QKeyEvent* event) {
  if (event->type() == QEvent::KeyPress && window_capture_.running()) window_capture_press(event);
  return swallow_key(event);
}

bool KeyCapture::swallow_key(QKeyEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  const quint32 code = event->nativeScanCode();
  const bool held = keys_down_.count(code) > 0;
  // The key that ended a capture can reach the window a moment after the
  // capture's result did: presses just after the end still belong to it.
  const bool settling = end_.isValid() && end_.elapsed() < 300;
  if (!target_ && !held && !(press && settling)) return false;
  if (press)
    keys_down_.insert(code);
  else if (!event->isAutoRepeat())
    keys_down_.erase(code);
  return true;
}

}  // namespace corvalt::ui
