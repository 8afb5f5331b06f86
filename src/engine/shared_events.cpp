#include "engine/shared_events.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvalt {

namespace {

// Below this many events the release is quicker than the hand-over.
constexpr std::size_t kBackgroundReleaseEvents = 16384;

// One thread that frees the lists handed to it, asleep while there are
// none. It finishes what it holds before the process ends.
class Releaser {
 public:
  Releaser() : thread_([this] { run(); }) {}
  ~Releaser() {
    {
      std::lock_guard lk(m_);
      stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  void add(SharedEvents events) {
    {
      std::lock_guard lk(m_);
      queue_.push_back(std::move(events));
    }
    cv_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lk(m_);
    for (;;) {
      cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      SharedEvents next = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      next.reset();  // the records are freed here, outside the lock
      lk.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<SharedEvents> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

SharedEvents no_events() {
  static const SharedEvents none = std::make_shared<const EventList>();
  return none;
}

void release_events(SharedEvents events) {
  if (!events || events->size() < kBackgroundReleaseEvents) return;
  static Releaser releaser;
  releaser.add(std::move(events));
}

}  // namespace corvalt
