#pragma once

#include <string>
#include <vector>

#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {

class KitLabel;

// The hotkey card: the start/stop hotkey and its "Change" button. The
// capture itself runs through the hotkey bridge; the window stores the
// result.
class HotkeySection : public RoundedFrame {
  Q_OBJECT

 public:
  HotkeySection(const std::vector<std::string>& hotkey, QWidget* parent = nullptr);

  void show_combo(const std::vector<std::string>& combo);
  void show_capture_prompt();
  KitLabel* label() const { return hotkey_lbl_; }

 signals:
  void change_requested();

 private:
  KitLabel* hotkey_lbl_ = nullptr;
};

}  // namespace corvalt::ui
