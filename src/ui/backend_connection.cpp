#include "ui/backend_connection.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <utility>

namespace corvalt::ui {

BackendConnection::BackendConnection(std::shared_ptr<DeferredInputService> input, QObject* parent)
    : QObject(parent), input_(std::move(input)) {
  QPointer<BackendConnection> self(this);
  // Settled on the opener's thread (or here, at once): the window learns it
  // on its own thread.
  input_->on_settled([self] {
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          if (self) self->on_settled();
        },
        Qt::QueuedConnection);
  });
}

BackendConnection::~BackendConnection() {
  drop_waiting({CommandReply::Outcome::Closing, {}});
}

bool BackendConnection::ready() const {
  return input_->state() == DeferredInputService::State::open;
}

std::optional<QString> BackendConnection::failure() const {
  if (input_->state() != DeferredInputService::State::failed) return std::nullopt;
  return QString::fromStdString(input_->failure());
}

std::optional<QString> BackendConnection::button_text() const {
  switch (input_->state()) {
    case DeferredInputService::State::opening:
      return QStringLiteral("Connecting to the desktop…");
    case DeferredInputService::State::failed:
      return QStringLiteral("Cannot click or type here");
    case DeferredInputService::State::open:
      break;
  }
  return std::nullopt;
}

bool BackendConnection::hold_toggle(std::function<void()> start) {
  switch (input_->state()) {
    case DeferredInputService::State::open:
      return false;
    case DeferredInputService::State::failed:
      emit failed(*failure());
      return true;
    case DeferredInputService::State::opening:
      break;
  }
  if (waiting_)
    drop_waiting({CommandReply::Outcome::Done, {}});
  else
    waiting_ = std::move(start);
  emit waiting_changed();
  return true;
}

void BackendConnection::answer_when_settled(Answer answer) {
  if (answer_) answer_({CommandReply::Outcome::Done, {}});  // a later one took its place
  answer_ = std::move(answer);
}

void BackendConnection::drop_waiting(const CommandReply& reply) {
  waiting_ = nullptr;
  if (Answer answer = std::exchange(answer_, nullptr)) answer(reply);
}

void BackendConnection::on_settled() {
  if (auto why = failure()) {
    drop_waiting({CommandReply::Outcome::Refused,
                  "Corvalt cannot click or type on this display: " + why->toStdString()});
    emit waiting_changed();
    emit failed(*why);
    return;
  }
  emit opened();
  std::function<void()> start = std::exchange(waiting_, nullptr);
  Answer answer = std::exchange(answer_, nullptr);
  emit waiting_changed();
  if (start) start();
  if (answer) answer({CommandReply::Outcome::Done, {}});
}

}  // namespace corvalt::ui
