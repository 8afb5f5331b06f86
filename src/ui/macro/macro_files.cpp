#include "ui/macro/macro_files.h"

#include <QThread>
#include <QTimer>
#include <cmath>
#include <system_error>

#include "storage/storage_error.h"
#include "ui/macro/macro_events.h"

namespace corvalt::macro {

namespace fs = std::filesystem;

namespace {

// Work shorter than this shows no percentage.
constexpr qint64 kMomentMs = 250;
// What a saved event takes in its file, about; sizes up a save.
constexpr std::uintmax_t kBytesPerEvent = 200;

fs::path same_file(const fs::path& path) {
  return path.lexically_normal();
}

std::optional<LoadedMacro> ready(std::optional<SavedMacro> macro) {
  if (!macro) return std::nullopt;
  init_fast_delays(macro->events);
  std::string status = status_text(macro->events);
  auto events = std::make_shared<const EventList>(std::move(macro->events));
  std::optional<ActionDelayRows> rows;
  if (!macro->exact) rows = action_delay_rows(events);
  return LoadedMacro{std::move(*macro), std::move(events), std::move(status), std::move(rows)};
}

// Writes `macro`, throwing StorageError. The library writes a SavedMacro,
// whose list is a copy of the shared one: made here, on the saving thread.
void write(const MacroToSave& macro, const MacroProgress& progress = {}) {
  const SavedMacro saved{macro.name, macro.events ? *macro.events : EventList{},
                         macro.move_threshold, macro.exact};
  if (progress)
    save_macro(saved, macro_dir(), progress);
  else
    save_macro(saved);
}

}  // namespace

void init_fast_delays(const EventList& events) {
  for (const auto& e : events)
    if (!e->has_fast_delay_ms()) e->set_fast_delay_ms(-1);
}

MacroFiles::MacroFiles(QObject* parent) : QObject(parent), ticker_(new QTimer(this)) {
  ticker_->setInterval(100);
  connect(ticker_, &QTimer::timeout, this, [this] { emit progress_changed(progress_text()); });
}

MacroFiles::~MacroFiles() {
  // A save left behind by the closing window ends before the process does;
  // the file is then whole, old or new.
  for (const auto& job : jobs_) job->thread->wait();
}

std::optional<MacroFiles::Kind> MacroFiles::busy(const fs::path& path) const {
  const fs::path wanted = same_file(path);
  for (const auto& job : jobs_)
    if (job->path == wanted) return job->kind;
  return std::nullopt;
}

void MacroFiles::load(const fs::path& path, std::function<void(std::optional<LoadedMacro>)> done) {
  auto job = std::make_unique<Job>();
  job->kind = Kind::Load;
  job->path = same_file(path);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size <= inline_limit_) {
    done(ready(load_macro(path)));
    return;
  }
  Job* j = job.get();
  j->finish = [j, done = std::move(done)] { done(std::move(j->loaded)); };
  start(std::move(job), [](Job& j) {
    j.loaded = ready(load_macro(j.path, [&j](double share) { j.share = share; }));
  });
}

void MacroFiles::save(MacroToSave macro, std::function<void(std::optional<std::string>)> done) {
  auto job = std::make_unique<Job>();
  job->kind = Kind::Save;
  job->path = same_file(macro_dir() / filename(macro.name));
  const std::size_t count = macro.events ? macro.events->size() : 0;
  if (count * kBytesPerEvent <= inline_limit_) {
    try {
      write(macro);
    } catch (const StorageError& e) {
      return done(e.reason());
    }
    return done(std::nullopt);
  }
  Job* j = job.get();
  j->finish = [j, done = std::move(done)] { done(std::move(j->error)); };
  // The worker holds the list while it writes; the window may load another
  // macro meanwhile, and the list is then freed here, not on the UI thread.
  start(std::move(job), [macro = std::move(macro)](Job& j) mutable {
    try {
      write(macro, [&j](double share) { j.share = share; });
    } catch (const StorageError& e) {
      j.error = e.reason();
    } catch (const std::exception& e) {
      j.error = e.what();
    }
    macro.events.reset();
  });
}

void MacroFiles::start(std::unique_ptr<Job> job, std::function<void(Job&)> work) {
  Job* j = job.get();
  j->started.start();
  j->thread = QThread::create([j, work = std::move(work)] { work(*j); });
  j->thread->setParent(this);
  connect(j->thread, &QThread::finished, this, [this, j] { finished(j); });
  jobs_.push_back(std::move(job));
  j->thread->start();
  ticker_->start();
  emit progress_changed(progress_text());
}

void MacroFiles::finished(Job* job) {
  std::unique_ptr<Job> mine;
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
    if (it->get() == job) {
      mine = std::move(*it);
      jobs_.erase(it);
      break;
    }
  if (!mine) return;
  mine->thread->deleteLater();
  if (jobs_.empty()) ticker_->stop();
  emit progress_changed(progress_text());
  mine->finish();
}

QString MacroFiles::progress_text() const {
  if (jobs_.empty()) return {};
  const Job& j = *jobs_.back();
  QString text = QString::fromUtf8(j.kind == Kind::Load ? "Loading…" : "Saving…");
  if (j.started.elapsed() >= kMomentMs)
    text += QString(" %1%").arg(static_cast<int>(std::floor(j.share.load() * 100)));
  return text;
}

}  // namespace corvalt::macro
