#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace corvalt::test {

// The probe client running on the compositor, and the lines it printed.
class ProbeClient {
 public:
  ProbeClient() = default;
  ~ProbeClient();
  ProbeClient(const ProbeClient&) = delete;
  ProbeClient& operator=(const ProbeClient&) = delete;

  bool start(const std::string& binary, std::string* error);
  // Waits until `done` holds for the lines so far (true), or 10 s pass.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done);
  bool wait_for_line(const std::string& line);
  std::vector<std::string> lines();
  // Forgets the lines so far.
  void clear();

 private:
  void read_loop(int fd);
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A keyboard of the user's, stood in for by a virtual keyboard of the test
// with a layout of its own: what the user types arrives with that layout.
class UserKeyboard {
 public:
  // Throws std::runtime_error when the compositor offers no virtual keyboard.
  explicit UserKeyboard(const std::string& layout);
  ~UserKeyboard();
  UserKeyboard(const UserKeyboard&) = delete;
  UserKeyboard& operator=(const UserKeyboard&) = delete;
  // Presses and releases the key of that evdev code.
  void tap(std::uint32_t evdev_code);

 private:
  wl_display* display_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::uint32_t time_ = 1;
};

// The user's mouse, stood in for by a virtual pointer that does nothing: a
// seat with no pointer at all would take the pointer from every client
// whenever the service's own pointer goes, and give it back late.
class UserPointer {
 public:
  UserPointer();
  ~UserPointer();
  UserPointer(const UserPointer&) = delete;
  UserPointer& operator=(const UserPointer&) = delete;

 private:
  wl_display* display_ = nullptr;
  zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace corvalt::test
