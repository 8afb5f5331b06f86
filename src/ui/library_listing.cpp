#include "ui/library_listing.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "storage/macro_read.h"

namespace corvalt::ui {

// What the reading thread shares with the window. The thread is not
// joined: reading is harmless to stop, and a window that closes while a
// long file is read must not wait for it. `owner` is cleared, under the
// mutex, before the listing object goes, so the thread never posts to a
// destroyed object.
struct LibraryListing::Worker {
  explicit Worker(const std::filesystem::path& dir) : listing(dir) {}
  MacroListing listing;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  LibraryListing* owner = nullptr;
};

LibraryListing::LibraryListing(QObject* parent) : LibraryListing(macro_dir(), parent) {}

LibraryListing::LibraryListing(std::filesystem::path dir, QObject* parent)
    : QObject(parent), dir_(std::move(dir)) {}

LibraryListing::~LibraryListing() {
  if (!worker_) return;
  worker_->stop = true;
  std::lock_guard lock(worker_->mutex);
  worker_->owner = nullptr;
}

bool LibraryListing::request(Done done) {
  if (!worker_) return start({std::move(done)});
  if (worker_->listing.changes_seen() == library_changes())
    joined_.push_back(std::move(done));
  else
    following_.push_back(std::move(done));
  return false;
}

bool LibraryListing::start(std::vector<Done> waiting) {
  auto worker = std::make_shared<Worker>(dir_);
  if (!worker->listing.needs_reading()) {
    const std::vector<MacroSummary> result = worker->listing.finish();
    for (const Done& done : waiting) done(result);
    return true;
  }
  worker->owner = this;
  worker_ = worker;
  joined_ = std::move(waiting);
  try {
    std::thread([worker] {
      worker->listing.read(&worker->stop);
      std::lock_guard lock(worker->mutex);
      if (worker->owner)
        QMetaObject::invokeMethod(
            worker->owner, [owner = worker->owner] { owner->arrived(); }, Qt::QueuedConnection);
    }).detach();
  } catch (...) {
    // No thread to spare: this listing reads here.
    worker_->listing.read();
    QMetaObject::invokeMethod(
        this, [this] { arrived(); }, Qt::QueuedConnection);
  }
  emit busy_changed(true);
  return false;
}

void LibraryListing::arrived() {
  if (!worker_) return;
  const std::vector<MacroSummary> result = worker_->listing.finish();
  worker_.reset();
  std::vector<Done> joined = std::exchange(joined_, {});
  std::vector<Done> following = std::exchange(following_, {});
  for (const Done& done : joined) done(result);
  for (Done& done : following) request(std::move(done));
  if (!worker_) emit busy_changed(false);
}

}  // namespace corvalt::ui
