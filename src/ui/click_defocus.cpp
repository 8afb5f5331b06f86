#include "ui/click_defocus.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

namespace corvalt::ui {

ClickDefocus::ClickDefocus(QWidget& window) : window_(window) {
  qApp->installEventFilter(this);
}

void ClickDefocus::on_click(QWidget* target) {
  for (QWidget* w = target; w; w = w->parentWidget())
    if (qobject_cast<QLineEdit*>(w)) return;  // the click goes into a field
  // A control that Tab left focused gives the focus back as well: the user
  // has moved to the mouse, and neither its ring nor a Space should stay
  // with a control the click did not touch.
  QWidget* focused = QApplication::focusWidget();
  if (focused && focused != &window_ && focused->window() == &window_)
    window_.setFocus(Qt::MouseFocusReason);
}

bool ClickDefocus::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
    return QObject::eventFilter(watched, event);
  auto* me = static_cast<QMouseEvent*>(event);
  auto* w = static_cast<QWidget*>(watched);
  if (me->button() == Qt::LeftButton && w->window() == &window_) {
    // An ignored press travels up to the parents; handle it once, at the
    // widget that was pressed.
    const bool propagated = last_press_widget_ && me->timestamp() == last_press_ts_ &&
                            w->isAncestorOf(last_press_widget_);
    if (!propagated) {
      last_press_widget_ = w;
      last_press_ts_ = me->timestamp();
      on_click(w);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace corvalt::ui
