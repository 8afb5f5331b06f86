#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "storage/macro_read.h"

namespace corvalt::test {

// Holds every listing's read of one file until released, as a file that
// takes seconds to read would, deterministically; released at the latest
// when it goes (or after half a minute).
class HeldListing {
 public:
  explicit HeldListing(std::string file_name) : state_(std::make_shared<State>()) {
    set_listing_read_hook([state = state_, file_name](const std::filesystem::path& path) {
      if (path.filename() != file_name) return;
      state->reached = true;
      for (int i = 0; i < 3000 && !state->released; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
  }
  ~HeldListing() {
    release();
    set_listing_read_hook({});
  }
  HeldListing(const HeldListing&) = delete;
  HeldListing& operator=(const HeldListing&) = delete;

  // Whether a listing has come to the file and waits.
  bool reached() const { return state_->reached; }
  void release() { state_->released = true; }

 private:
  struct State {
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace corvalt::test
