#pragma once

#include <QString>
#include <string>
#include <vector>

#include "model/key_combo.h"

namespace corvalt::ui {

// The key name of a key the window received (Qt's key code and the text it
// typed), as the global listener names keys: "f6", "ctrl", "space", or the
// character typed ("a", "A" with Shift, "é"). Empty for a key without one.
std::string window_key_name(int qt_key, const QString& text);

// A combination captured from the keys the window itself receives, where
// no global listener hears keys (Wayland): modifiers pressed add up, the
// first other key ends the capture, Escape pressed alone backs out of it,
// as a capture through the listener does.
class WindowKeyCapture {
 public:
  enum class Outcome { going_on, captured, cancelled };

  void start();
  void stop() { running_ = false; }
  bool running() const { return running_; }
  // A key press while the capture runs; `modifier_held`: whether a
  // modifier key is down as it is pressed.
  Outcome press(int qt_key, const QString& text, bool modifier_held);
  const KeyCombo& result() const { return result_; }

 private:
  bool running_ = false;
  std::vector<std::string> pressed_;
  KeyCombo result_;
};

}  // namespace corvalt::ui
