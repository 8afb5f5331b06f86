#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace corvalt::ui {

// A press of a physical pointing device's button on the run button during a
// run stops it, also when the run holds the button down so that the window
// gets no press of its own. Watches the application's presses from
// construction on. UI thread.
class DeviceStop : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWaitMs = 120;

  // `running` says whether a run is on; `stop` stops it as the button does.
  DeviceStop(QWidget& run_button, std::function<bool()> running, std::function<void()> stop);

  // A press or release of a device's button, heard wherever the pointer is.
  void on_device_button(bool pressed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& run_button_;
  std::function<bool()> running_;
  std::function<void()> stop_;
  // A device press on the run button during a run, until its release; then
  // a stop waits for a widget press that would make it a click.
  bool press_on_run_button_ = false;
  bool stop_pending_ = false;
};

}  // namespace corvalt::ui
