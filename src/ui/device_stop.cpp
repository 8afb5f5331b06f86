#include "ui/device_stop.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace corvalt::ui {

DeviceStop::DeviceStop(QWidget& run_button, std::function<bool()> running,
                       std::function<void()> stop)
    : run_button_(run_button), running_(std::move(running)), stop_(std::move(stop)) {
  qApp->installEventFilter(this);
}

void DeviceStop::on_device_button(bool pressed) {
  if (pressed) {
    // On the run button, and not under another application's window.
    const QWidget* at = QApplication::widgetAt(QCursor::pos());
    press_on_run_button_ = running_() && at && (at == &run_button_ || run_button_.isAncestorOf(at));
    return;
  }
  if (!std::exchange(press_on_run_button_, false)) return;
  // The press reached the button as a widget press unless the run held the
  // button down at that moment; then it never clicks, and stops the run
  // here. The widget press, when there was one, is still on its way as the
  // raw release comes: it is given time to arrive and clear the mark.
  stop_pending_ = true;
  QTimer::singleShot(kWaitMs, this, [this] {
    if (std::exchange(stop_pending_, false) && running_()) stop_();
  });
}

bool DeviceStop::eventFilter(QObject* watched, QEvent* event) {
  // The run button has its press: its own click stops the run.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w == &run_button_ || run_button_.isAncestorOf(w))
      press_on_run_button_ = stop_pending_ = false;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace corvalt::ui
