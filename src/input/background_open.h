#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "input/deferred_input_service.h"

class QThread;

namespace corvalt {

// Opens an input service on a thread of its own and settles the stand-in
// with it, so that nothing on the UI thread waits for a backend that takes
// its time. `open` may run event loops of its own (a portal's answers come
// as signals).
class BackgroundOpen {
 public:
  // nullptr from `open`, with *why set, settles the stand-in as failed.
  using Open = std::function<std::shared_ptr<InputService>(std::string* why)>;

  BackgroundOpen(std::shared_ptr<DeferredInputService> target, Open open);
  // Ends the waits of an open still under way (its event loops return at
  // once, so a portal's wait gives up) and joins the thread; the stand-in
  // is then failed, if nothing settled it.
  ~BackgroundOpen();
  BackgroundOpen(const BackgroundOpen&) = delete;
  BackgroundOpen& operator=(const BackgroundOpen&) = delete;

 private:
  void run(const Open& open);

  std::shared_ptr<DeferredInputService> target_;
  mutable std::mutex mu_;
  QThread* opener_ = nullptr;  // the thread's Qt face while it runs
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corvalt
