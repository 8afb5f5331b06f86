#include "input/background_open.h"

#include <QThread>
#include <exception>
#include <utility>

namespace corvalt {

BackgroundOpen::BackgroundOpen(std::shared_ptr<DeferredInputService> target, Open open)
    : target_(std::move(target)), thread_([this, open = std::move(open)] { run(open); }) {}

void BackgroundOpen::run(const Open& open) {
  {
    std::lock_guard lock(mu_);
    opener_ = QThread::currentThread();
    // Stopped before the thread began: its waits return at once.
    if (stopping_) opener_->exit();
  }
  std::shared_ptr<InputService> service;
  std::string why;
  try {
    service = open(&why);
  } catch (const std::exception& e) {
    why = e.what();
  }
  {
    std::lock_guard lock(mu_);
    opener_ = nullptr;
  }
  if (service)
    target_->open_with(std::move(service));
  else
    target_->fail(why.empty() ? "the desktop's input could not be opened" : why);
}

BackgroundOpen::~BackgroundOpen() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    if (opener_) opener_->exit();
  }
  thread_.join();
}

}  // namespace corvalt
