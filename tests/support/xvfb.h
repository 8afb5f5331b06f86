#pragma once

#include <sys/types.h>
#include <string>

namespace corvalt::test {

// A private Xvfb server for one test process. Start() waits until the server
// accepts connections and points DISPLAY at it; the destructor ends it.
class PrivateXvfb {
 public:
  PrivateXvfb() = default;
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;
  ~PrivateXvfb();

  // Extra server arguments may disable extensions, e.g. "-extension RECORD".
  bool start(const std::string& extra_args = "", std::string* error = nullptr);
  void stop();
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace corvalt::test
