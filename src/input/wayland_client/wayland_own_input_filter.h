#pragma once

#include <QObject>
#include <chrono>
#include <functional>

#include "input/own_input.h"

namespace corvalt::wl {

// The Wayland form of OwnInputFilter. A Wayland client learns nothing about
// where the pointer is or which device pressed a button, so the buttons this
// program's virtual pointer sends are noted without a place, and the filter
// drops, while a run is on and shortly after, a press or release of the
// window that matches one of them by button alone (each noted event matches
// one event, oldest first). It sits on the application's events and takes
// them as they reach a window, before Qt hands them to a widget.
class WaylandOwnInputFilter : public QObject, public OwnInputFilter {
 public:
  WaylandOwnInputFilter(OwnInputLog& log, std::function<bool()> armed);
  ~WaylandOwnInputFilter() override;

  int dropped_presses() const override { return dropped_presses_; }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool armed_now();

  OwnInputLog& log_;
  std::function<bool()> armed_;
  std::chrono::steady_clock::time_point last_armed_{};
  int dropped_presses_ = 0;
};

}  // namespace corvalt::wl
