#include "ui/first_exposure.h"

#include <QEvent>
#include <QObject>
#include <QWindow>
#include <utility>

namespace corvalt::ui {
namespace {

class FirstExposure : public QObject {
 public:
  FirstExposure(QWindow* window, std::function<void()> then)
      : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      deleteLater();
      then_();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

}  // namespace

void on_first_exposure(QWindow* window, std::function<void()> then) {
  new FirstExposure(window, std::move(then));
}

}  // namespace corvalt::ui
