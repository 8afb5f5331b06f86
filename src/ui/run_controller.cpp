#include "ui/run_controller.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <utility>

namespace corvalt::ui {

RunController::RunController(InputService& input, QObject* parent)
    : QObject(parent),
      runner_(std::make_unique<AutoAction>(input)),
      recorder_(std::make_unique<MacroRecorder>(input)) {}

RunController::~RunController() {
  join_starter();
  if (recording_) (void)recorder_->stop();
  runner_->stop();
  release_events(std::move(events_));
}

RunController::State RunController::state() const {
  if (recording_) return State::recording;
  return runner_->running() ? State::running : State::stopped;
}

bool RunController::running() const {
  return runner_->running();
}

std::function<void()> RunController::on_done(std::uint64_t run) {
  QPointer<RunController> self(this);
  // Runs on the worker: only posts. The QPointer is read on the UI thread,
  // so a notice that arrives after the controller is gone does nothing.
  return [self, run] {
    QMetaObject::invokeMethod(
        qApp,
        [self, run] {
          if (!self || self->run_seq_ != run || self->runner_->running()) return;
          emit self->state_changed();
          if (auto why = self->runner_->failure())
            emit self->run_failed(QString::fromStdString(*why));
        },
        Qt::QueuedConnection);
  };
}

bool RunController::start(const RunRequest& r) {
  if (runner_->running() || recording_) return false;
  const std::uint64_t run = ++run_seq_;
  run_action_ = r.action;
  runner_->start(r, on_done(run));
  emit state_changed();
  return true;
}

void RunController::stop() {
  if (!runner_->running()) return;
  runner_->stop();
  emit state_changed();
}

RunController::State RunController::toggle(const RunRequest& request) {
  if (runner_->running())
    stop();
  else
    start(request);
  return state();
}

bool RunController::record(const std::vector<std::string>& exclude_keys, double move_threshold,
                           std::string* error) {
  if (recording_ || runner_->running()) return false;
  try {
    recorder_->start(exclude_keys, move_threshold);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  recording_ = true;
  emit state_changed();
  return true;
}

void RunController::record_async(std::vector<std::string> exclude_keys, double move_threshold,
                                 std::function<void(std::optional<std::string>)> started) {
  if (recording_ || runner_->running()) return;
  join_starter();
  recording_ = true;
  const std::uint64_t attempt = ++start_seq_;
  QPointer<RunController> self(this);
  MacroRecorder* recorder = recorder_.get();
  starter_ = std::thread([self, attempt, recorder, exclude = std::move(exclude_keys),
                          move_threshold, started = std::move(started)]() mutable {
    std::optional<std::string> error;
    try {
      recorder->start(exclude, move_threshold);
    } catch (const std::exception& e) {
      error = *e.what() ? e.what() : "unknown error";
    }
    QMetaObject::invokeMethod(
        qApp,
        [self, attempt, error, started = std::move(started)] {
          if (!self || self->start_seq_ != attempt) return;  // abandoned meanwhile
          self->join_starter();
          if (error && self->recording_) {
            self->recording_ = false;
            emit self->state_changed();
          }
          if (started) started(error);
        },
        Qt::QueuedConnection);
  });
  emit state_changed();
}

void RunController::join_starter() {
  if (starter_.joinable()) starter_.join();
}

std::size_t RunController::finish_recording() {
  ++start_seq_;
  join_starter();
  if (!recording_) return events_->size();
  EventList caught = recorder_->stop();
  for (const auto& record : caught) record->set_fast_delay_ms(-1);
  recording_ = false;
  set_loaded_events(std::move(caught));  // emits state_changed
  return events_->size();
}

void RunController::abandon_recording() {
  ++start_seq_;  // a start in flight reports to nobody
  join_starter();
  if (!recording_) return;
  (void)recorder_->stop();
  recording_ = false;
  emit state_changed();
}

bool RunController::play(const PlayRequest& r) {
  if (events_->empty() || runner_->running() || recording_) return false;
  const std::uint64_t run = ++run_seq_;
  run_action_ = ActionKind::Macro;
  runner_->play_macro(events_, r, on_done(run));
  emit state_changed();
  return true;
}

void RunController::set_loaded_events(EventList events) {
  set_loaded_events(std::make_shared<const EventList>(std::move(events)));
}

void RunController::set_loaded_events(SharedEvents events) {
  release_events(std::exchange(events_, events ? std::move(events) : no_events()));
  emit state_changed();
}

}  // namespace corvalt::ui
