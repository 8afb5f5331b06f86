#include "ui/run_controller.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>

namespace corvalt::ui {

RunController::RunController(InputService& input, QObject* parent)
    : QObject(parent),
      runner_(std::make_unique<AutoAction>(input)),
      recorder_(std::make_unique<MacroRecorder>(input)) {}

RunController::~RunController() {
  if (recording_) (void)recorder_->stop();
  runner_->stop();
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
          if (self && self->run_seq_ == run && !self->runner_->running())
            emit self->state_changed();
        },
        Qt::QueuedConnection);
  };
}

bool RunController::start(const RunRequest& r) {
  if (runner_->running() || recording_) return false;
  const std::uint64_t run = ++run_seq_;
  runner_->start(r.action_type, r.mouse_button, r.key_combo, r.interval_ms, r.count, on_done(run),
                 r.wiggle_shape, r.duration_ms);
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

std::size_t RunController::finish_recording() {
  if (!recording_) return events_.size();
  events_ = recorder_->stop();
  for (const auto& record : events_) record->set_fast_delay_ms(-1);
  recording_ = false;
  emit state_changed();
  return events_.size();
}

void RunController::abandon_recording() {
  if (!recording_) return;
  (void)recorder_->stop();
  recording_ = false;
  emit state_changed();
}

bool RunController::play(const PlayRequest& r) {
  if (events_.empty() || runner_->running() || recording_) return false;
  const std::uint64_t run = ++run_seq_;
  runner_->play_macro(events_, r.interval_ms, r.count, r.duration_ms, on_done(run), r.exact,
                      r.action_delay_ms);
  emit state_changed();
  return true;
}

void RunController::set_loaded_events(EventList events) {
  events_ = std::move(events);
  emit state_changed();
}

}  // namespace corvalt::ui
