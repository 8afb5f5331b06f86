#include "ui/hotkey_activation.h"

namespace corvalt::ui {

void HotkeyActivation::pressed() {
  const bool hold = window_.mode() == HotkeyMode::Hold && window_.holds_apply();
  const bool was_busy = window_.busy();
  holding_ = false;
  window_.toggle();
  // Only a run this press started is held; a refused start holds nothing.
  holding_ = hold && !was_busy && window_.busy();
}

void HotkeyActivation::released() {
  if (!holding_) return;
  holding_ = false;
  if (window_.busy()) window_.toggle();
}

}  // namespace corvalt::ui
