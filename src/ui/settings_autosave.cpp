#include "ui/settings_autosave.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <string>
#include <utility>

#include "storage/settings_store.h"

namespace corvalt::ui {

SettingsAutosave::SettingsAutosave(SettingsStore& store, std::function<Config()> snapshot,
                                   QObject* parent)
    : QObject(parent), store_(store), snapshot_(std::move(snapshot)), timer_(new QTimer(this)) {
  last_snapshot_ = snapshot_();
  timer_->setSingleShot(true);
  timer_->setInterval(kDelayMs);
  connect(timer_, &QTimer::timeout, this, [this] { store_.save_in_background(snapshot_()); });
  // The store reports from its saving thread.
  QPointer<SettingsAutosave> self(this);
  store_.set_failure_handler([self](const std::string& reason) {
    QMetaObject::invokeMethod(
        qApp,
        [self, reason] {
          if (!self || self->stopped_ || self->failure_said_) return;
          self->failure_said_ = true;
          emit self->save_failed(QString::fromStdString(reason));
        },
        Qt::QueuedConnection);
  });
  qApp->installEventFilter(this);
}

void SettingsAutosave::touched() {
  if (check_posted_ || stopped_) return;
  check_posted_ = true;
  QTimer::singleShot(0, this, [this] {
    check_posted_ = false;
    if (stopped_) return;
    Config now = snapshot_();
    if (now == last_snapshot_) return;
    last_snapshot_ = std::move(now);
    timer_->start();
  });
}

void SettingsAutosave::stop() {
  stopped_ = true;
  // A background save still waiting would write an older record after the
  // close's.
  timer_->stop();
  store_.stop_background();
}

bool SettingsAutosave::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
      touched();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace corvalt::ui
