#pragma once

#include "theme/colors.h"
#include "ui/widgets/kit_button.h"

namespace corvalt::ui {

// The big run button with its two looks. Only the colours outside its
// rounded corners follow the backdrop.
class RunButton : public KitButton {
  Q_OBJECT

 public:
  // Starts in the stopped look of the accent, reading "Start".
  RunButton(Rgb accent, QWidget* parent = nullptr);

  // "Stop" (a run or playback) or "Stop Recording" on the red pair; the
  // border stays the accent's.
  void show_running();
  void show_recording();
  // The text ("Start" or "Record") on the accent's glass pair, border
  // width 1 in the accent, all in one change.
  void show_stopped(const QString& text, Rgb accent);

 private:
  void show_red(const QString& text);
};

}  // namespace corvalt::ui
