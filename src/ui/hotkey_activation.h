#pragma once

#include <functional>

#include "model/run_options.h"

namespace corvalt::ui {

// Turns the hotkey's presses and releases into starts and stops of runs.
// Toggle: each press starts or stops, as the run button does. Hold to run: a
// press starts a run and its release stops that run; a run that ends by
// itself first (a count, a time limit) leaves the release nothing to do, and
// a press while a run started some other way is on stops it, so the hotkey
// can always stop. Recording, and a macro panel waiting to record, keep
// toggling in both modes: a recording is not something to hold a key for.
//
// The press and the release are the whole interface: the X11 listener's
// and the GlobalShortcuts portal's (Activated, Deactivated) feed it alike.
// UI thread.
class HotkeyActivation {
 public:
  struct Window {
    std::function<HotkeyMode()> mode;
    std::function<bool()> busy;         // a run or a recording is on
    std::function<bool()> holds_apply;  // false where the hotkey must toggle
    std::function<void()> toggle;       // what the run button does
  };

  explicit HotkeyActivation(Window window) : window_(std::move(window)) {}

  void pressed();
  void released();
  // The run is over, however it ended: a release to come stops nothing.
  void run_ended() { holding_ = false; }

 private:
  Window window_;
  bool holding_ = false;  // the run that is on was started by a press still down
};

}  // namespace corvalt::ui
