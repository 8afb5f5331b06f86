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
}

void KeyCapture::capture(CaptureTarget target) {
  if (target_ == target) {
    // The button reads "Cancel": nothing changes.
    bridge_.cancel_capture();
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
  bridge_.start_capture(target, std::move(refuse));
}

void KeyCapture::cancel() {
  if (target_) capture(*target_);
}

void KeyCapture::show_idle(CaptureTarget target) {
  if (target == CaptureTarget::hotkey)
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
    hotkey_.show_combo(combo);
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
