#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/auto_action.h"
#include "input/input_service.h"
#include "input/macro_recorder.h"
#include "model/event_record.h"

namespace corvalt::ui {

// The window's run control without widgets: the runner, the identity of the
// latest run, the recording and the loaded macro events. Every operation runs
// on the UI thread; a run that ends by itself is reported through
// state_changed() on the UI thread, and only for the latest run.
class RunController : public QObject {
  Q_OBJECT

 public:
  enum class State { stopped, running, recording };

  // The input service must outlive the controller.
  explicit RunController(InputService& input, QObject* parent = nullptr);
  ~RunController() override;

  State state() const;
  bool running() const;
  bool recording() const { return recording_; }
  // The action of the latest run (Macro for a playback), whatever the
  // window shows now.
  ActionKind run_action() const { return run_action_; }

  // Starts a run unless one is in progress; returns whether it started.
  bool start(const RunRequest& request);
  // Stops a run; its completion is dropped and state_changed() is emitted at
  // once. Nothing happens when nothing runs.
  void stop();
  // Stops a run in progress, else starts one. Returns the state afterwards.
  State toggle(const RunRequest& request);

  // Starts recording (the key hooks are the caller's to install); false,
  // with the reason, when the mouse listener cannot start.
  bool record(const std::vector<std::string>& exclude_keys, double move_threshold,
              std::string* error = nullptr);
  // record() without blocking the UI thread: recording() holds at once and
  // the mouse listener starts on a helper thread (it opens connections to
  // the X server and waits for them). `started` then runs on the UI thread
  // with nothing, or with the reason the listener could not start, in which
  // case the recording has ended. Nothing starts while a run or a recording
  // is on (`started` is not called then).
  void record_async(std::vector<std::string> exclude_keys, double move_threshold,
                    std::function<void(std::optional<std::string>)> started);
  // A recording whose listener is still starting.
  bool record_starting() const { return starter_.joinable(); }
  // Ends a recording and loads what it caught (each event with
  // fast_delay_ms -1). Returns the number of events. A listener still
  // starting is waited for.
  std::size_t finish_recording();
  // Ends a recording and drops what it caught.
  void abandon_recording();
  // Plays the loaded events; false when there are none or a run is on.
  bool play(const PlayRequest& request);

  const EventList& loaded_events() const { return *events_; }
  // The loaded list itself, for those that keep it (a save, the
  // action-delay list) without copying it.
  const SharedEvents& shared_events() const { return events_; }
  // Replaces the loaded events; a long list replaced is freed off the UI
  // thread.
  void set_loaded_events(SharedEvents events);
  void set_loaded_events(EventList events);

  AutoAction& runner() { return *runner_; }
  MacroRecorder& recorder() { return *recorder_; }

 signals:
  void state_changed();
  // The latest run ended by itself because of a failure; `reason` says why.
  void run_failed(const QString& reason);

 private:
  // The completion callback of the run numbered `run`: posts to the UI
  // thread, where it reports only if that run is still the latest.
  std::function<void()> on_done(std::uint64_t run);

  // Waits for a listener start in progress.
  void join_starter();

  std::unique_ptr<AutoAction> runner_;
  std::unique_ptr<MacroRecorder> recorder_;
  std::uint64_t run_seq_ = 0;
  bool recording_ = false;
  ActionKind run_action_ = ActionKind::Click;
  SharedEvents events_ = no_events();
  std::thread starter_;
  // Names the latest asynchronous start, so that a late report of an
  // abandoned one reaches nobody.
  std::uint64_t start_seq_ = 0;
};

}  // namespace corvalt::ui
