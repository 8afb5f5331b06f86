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
  return LoadedMacro{std::move(*macro), std::move(status)};
}

}  // namespace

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

void MacroFiles::save(SavedMacro macro, std::function<void(std::optional<std::string>)> done) {
  auto job = std::make_unique<Job>();
  job->kind = Kind::Save;
  job->path = same_file(macro_dir() / filename(macro.name));
  if (macro.events.size() * kBytesPerEvent <= inline_limit_) {
    try {
      save_macro(macro);
    } catch (const StorageError& e) {
      return done(e.reason());
    }
    return done(std::nullopt);
  }
  Job* j = job.get();
  j->finish = [j, done = std::move(done)] { done(std::move(j->error)); };
  // The worker keeps its own list of the records; the window may load
  // another macro meanwhile.
  start(std::move(job), [macro = std::move(macro)](Job& j) mutable {
    try {
      save_macro(macro, macro_dir(), [&j](double share) { j.share = share; });
    } catch (const StorageError& e) {
      j.error = e.reason();
    } catch (const std::exception& e) {
      j.error = e.what();
    }
    // Lets go of the records here rather than on the UI thread.
    macro.events = {};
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
