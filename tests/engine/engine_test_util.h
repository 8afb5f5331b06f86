#pragma once

// Helpers shared by the engine's unit tests.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "support/fake_input.h"

namespace corvalt::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A completion callback that counts its calls and notes when the first came.
class DoneProbe {
 public:
  std::function<void()> callback() {
    // Notifies under the lock, so that a waiter cannot return (and destroy
    // the probe) before the callback is done with it.
    return [this] {
      std::lock_guard lk(m_);
      if (calls_++ == 0) at_ = Clock::now();
      cv_.notify_all();
    };
  }
  bool wait(milliseconds timeout = milliseconds(5000)) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, timeout, [&] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard lk(m_);
    return calls_;
  }
  Clock::time_point at() {
    std::lock_guard lk(m_);
    return at_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int calls_ = 0;
  Clock::time_point at_;
};

// The calls of the given kinds, in order.
inline std::vector<InputCall> calls_of(const FakeInput& input, std::vector<CallKind> kinds) {
  std::vector<InputCall> out;
  for (const auto& c : input.calls())
    for (auto k : kinds)
      if (c.kind == k) out.push_back(c);
  return out;
}

}  // namespace corvalt::test
