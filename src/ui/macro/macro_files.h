#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/shared_events.h"
#include "storage/macro_library.h"
#include "ui/macro/macro_events.h"

class QThread;
class QTimer;

namespace corvalt::macro {

// Reads and writes macro files away from the UI thread, so that a long
// macro never stops the window. A file small enough to take no noticeable
// time is read or written at once, on the caller's thread. At most one load
// or save of a file is under way; the caller asks busy() first. Every
// result arrives on the UI thread. Destroying this waits for the work under
// way, so a save that the closing window leaves behind still completes.
// A macro as read, ready to show: every event has its per-action delay
// field, and the status text is counted (both done where it was read, so
// the window never walks a long list for them), as are the rows of the
// action-delay list of a fast-playback macro. `macro` has no events of its
// own: they are in `events`, ready to share.
struct LoadedMacro {
  SavedMacro macro;
  SharedEvents events;
  std::string status;
  std::optional<ActionDelayRows> rows;
};

// What a save writes: the macro's header and the loaded list, shared.
struct MacroToSave {
  std::string name;
  SharedEvents events;
  std::int64_t move_threshold = 5;
  bool exact = true;
};

// Gives every event without a per-action delay the value -1 (follows the
// action delay), as every macro the window holds has one: a loaded macro
// gets them here, a recording from the run controller.
void init_fast_delays(const EventList& events);

class MacroFiles : public QObject {
  Q_OBJECT
 public:
  enum class Kind { Load, Save };

  explicit MacroFiles(QObject* parent = nullptr);
  ~MacroFiles() override;

  // What is under way on `path`, if anything.
  std::optional<Kind> busy(const std::filesystem::path& path) const;
  bool any_busy() const { return !jobs_.empty(); }

  // `done` gets the macro, or nothing for a file that could not be read.
  void load(const std::filesystem::path& path,
            std::function<void(std::optional<LoadedMacro>)> done);
  // `done` gets nothing on success, else the reason of the failure.
  void save(MacroToSave macro, std::function<void(std::optional<std::string>)> done);

  // Files up to this many bytes (estimated for a save) are handled at once.
  void set_inline_limit(std::uintmax_t bytes) { inline_limit_ = bytes; }

  // "Loading…" or "Saving…" for the latest work under way, with its
  // percentage once it has taken longer than a moment; empty when idle.
  QString progress_text() const;

 signals:
  // The progress text changed (while work is under way, at most every
  // 100 ms) or the last work ended.
  void progress_changed(const QString& text);

 private:
  struct Job {
    Kind kind;
    std::filesystem::path path;
    QElapsedTimer started;
    std::atomic<double> share{0};
    std::optional<LoadedMacro> loaded;
    std::optional<std::string> error;
    std::function<void()> finish;  // UI thread, after the worker ended
    QThread* thread = nullptr;
  };

  void start(std::unique_ptr<Job> job, std::function<void(Job&)> work);
  void finished(Job* job);

  std::vector<std::unique_ptr<Job>> jobs_;
  QTimer* ticker_;
  std::uintmax_t inline_limit_ = 256 * 1024;
};

}  // namespace corvalt::macro
