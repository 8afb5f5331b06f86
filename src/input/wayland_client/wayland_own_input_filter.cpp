#include "input/wayland_client/wayland_own_input_filter.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace corvalt::wl {

namespace {

// The button numbers the virtual pointer's presses are noted with (X11's
// numbering, as MouseButton has them); 0 for a button it never sends.
int button_number(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::MiddleButton:
      return 2;
    case Qt::RightButton:
      return 3;
    case Qt::BackButton:
      return 8;
    case Qt::ForwardButton:
      return 9;
    default:
      return 0;
  }
}

}  // namespace

WaylandOwnInputFilter::WaylandOwnInputFilter(OwnInputLog& log, std::function<bool()> armed)
    : log_(log), armed_(std::move(armed)) {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

WaylandOwnInputFilter::~WaylandOwnInputFilter() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool WaylandOwnInputFilter::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick)
    return false;
  // Each event reaches the window first and then the widget under it: only
  // the window's copy is judged, once.
  if (!watched->isWindowType()) return false;
  const int button = button_number(static_cast<QMouseEvent*>(event)->button());
  if (button == 0 || !armed_now()) return false;
  const bool press = type != QEvent::MouseButtonRelease;
  if (!log_.take_button(button, press, {})) return false;
  if (press) ++dropped_presses_;
  return true;
}

bool WaylandOwnInputFilter::armed_now() {
  const auto now = std::chrono::steady_clock::now();
  if (armed_ && armed_()) {
    last_armed_ = now;
    return true;
  }
  return last_armed_ != std::chrono::steady_clock::time_point{} &&
         now - last_armed_ < OwnInputLog::kWindow;
}

}  // namespace corvalt::wl
