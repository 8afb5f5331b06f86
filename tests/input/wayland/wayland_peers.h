#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/auto_action.h"

struct wl_display;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace corvalt::test {

// What the tests of the Wayland input services share (the wlroots one under
// sway, the GNOME one under mutter): the probe and its lines, runs to their
// end, macro events, the test program's entry point.

std::vector<std::string> words(const std::string& line);
std::size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix);

// Starts a run with `start` on a runner over `input` and waits for its
// completion callback.
void run_to_end(InputService& input,
                const std::function<void(AutoAction&, std::function<void()>)>& start);

std::shared_ptr<EventRecord> macro_event(const MacroEvent& e);
std::shared_ptr<EventRecord> macro_click(int x, int y, MouseButton button, bool pressed,
                                         std::int64_t delay_ms);

// The test program's main: lists the tests without starting anything; skips
// (77) with `skip_note` when the compositor `program` is not on PATH; else,
// in a temporary home, calls `start` (the compositor and the user's devices:
// whatever it returns is kept until the tests end; nothing, with *error set,
// to give up), starts the probe and runs the tests.
int compositor_test_main(int argc, char** argv, const std::string& program,
                         const std::string& skip_note,
                         const std::function<std::shared_ptr<void>(std::string* error)>& start);

// The key lines without their text: "key_press 41" and so on.
std::vector<std::string> key_events(const std::vector<std::string>& lines);

class ProbeClient;

// One input service and the probe's window on its compositor, with the
// checks that hold for every Wayland backend.
class ProbedInput : public ::testing::Test {
 public:
  static inline ProbeClient* probe = nullptr;

 protected:
  virtual std::shared_ptr<InputService> open_service() = 0;
  void SetUp() override;

  // Moves the pointer there and waits until the probe has seen it: every
  // event sent before it has then arrived too.
  void settle_at(int x, int y);
  void run_to_end(const std::function<void(AutoAction&, std::function<void()>)>& start) {
    test::run_to_end(*input_, start);
  }

  // A click run of each button clicks its count there.
  void check_click_runs();
  // Ctrl+Shift+A: pressed in order, released in reverse.
  void check_key_combination();
  // A wiggle follows its path and ends where it started, also when stopped
  // halfway.
  void check_wiggle();
  // A macro of moves, clicks, a key and a scroll, played exact and fast.
  void check_macro_playback();
  // Types each character of `chars`, pressed and released: one the layout
  // lacks must be refused in words and send nothing, and the probe receives
  // exactly the others. Returns the refused ones.
  std::u32string check_typing(const std::u32string& chars);
  // F12 typed last: once it is back, everything sent before it has arrived.
  void wait_for_f12();
  // A stop in the middle of a playback that holds a button and Shift lets
  // both go, and what is typed next comes without Shift.
  void check_stop_leaves_nothing_held();
  // A key released under another of its names (a recording's "B" press and
  // "b" release, once Shift went first) is let go, Shift with it.
  void check_release_by_another_level();

  std::shared_ptr<InputService> input_;
  std::unique_ptr<SyntheticMouse> mouse_;
  std::unique_ptr<SyntheticKeyboard> keyboard_;
};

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
