#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>

class QWidget;

namespace corvalt::ui {

// A left click anywhere in the window but into an entry field takes the
// keyboard focus back to the window: a field being edited commits, and a
// control that Tab left focused loses its ring. Watches the application's
// input from construction on.
class ClickDefocus : public QObject {
  Q_OBJECT

 public:
  explicit ClickDefocus(QWidget& window);

  // A left press on `target`, a widget of the window.
  void on_click(QWidget* target);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  // The press being handled, so that its propagation to the parents of the
  // pressed widget does not run the focus handling again.
  QPointer<QWidget> last_press_widget_;
  std::uint64_t last_press_ts_ = 0;
};

}  // namespace corvalt::ui
