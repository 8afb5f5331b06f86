#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace corvalt {

// What the window tells its guard: one record per press or release that a
// synthetic device sends, a press before it is sent and a release once it
// is on its way, so the guard always knows at least what is held. The codes are the backend's own
// (an X keycode or button number, an xkb keycode or a Linux button code).
struct GuardNote {
  enum Kind : std::uint8_t { Key = 1, Button = 2 };
  std::uint8_t kind = 0;
  std::uint8_t down = 0;
  std::uint16_t reserved = 0;
  std::uint32_t code = 0;
};
static_assert(sizeof(GuardNote) == 8);

// The descriptor the guard reads its notes from.
constexpr int kGuardNotesFd = 3;

// The guard of one input service: a small process of its own
// (corvalt-guard), started with the service, that holds its own connection
// to the display and learns of the window's end from the socket it reads
// closing. Then it lets go of whatever the notes say is still held (after a
// SIGKILL or a crash, which no handler of the window can catch; after a
// normal close nothing is) and ends, so no guard outlives its window.
class InputGuard {
 public:
  // Starts the guard for `backend` (the word its table knows, "x11",
  // "wayland") on `display` (empty: the guard's environment names it).
  // Nothing, with *error set, when the program is not installed beside the
  // window program or cannot start.
  static std::shared_ptr<InputGuard> start(const std::string& backend, const std::string& display,
                                           std::string* error = nullptr);
  // Closes the socket and waits a moment for the guard to end.
  ~InputGuard();
  InputGuard(const InputGuard&) = delete;
  InputGuard& operator=(const InputGuard&) = delete;

  // Safe from any thread: each note is one packet of its own.
  void note_key(std::uint32_t code, bool down) { write_note(GuardNote::Key, code, down); }
  void note_button(std::uint32_t code, bool down) { write_note(GuardNote::Button, code, down); }

  pid_t pid() const { return pid_; }

 private:
  InputGuard(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  void write_note(GuardNote::Kind kind, std::uint32_t code, bool down);

  int fd_;
  pid_t pid_;
};

// InputGuard::start, with a line on standard error when the guard is
// installed but cannot start; nothing where it is not installed (the test
// programs, which open services of their own).
std::shared_ptr<InputGuard> start_input_guard(const std::string& backend,
                                              const std::string& display);

// Where the guard program is: beside the running program (the build tree,
// and the installed layout, where the window program lives in
// <libexecdir>/corvalt), else in ../libexec/corvalt from there. Empty when
// neither exists.
std::string guard_program_path();

}  // namespace corvalt
