#pragma once

// What the Wine tests share: a small check harness (GoogleTest has no MinGW
// build in Debian), the receiving window in a second Wine process, and input
// "by hand": SendInput without the program's tag, as another program or the
// user's own devices would send it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvalt::wine_test {

// Runs named checks, each a function that reports failures through fail();
// an exception ends its check as a failure. Prints one line a check and the
// summary "N passed, N failed".
class Checks {
 public:
  explicit Checks(std::vector<std::string> only) : only_(std::move(only)) {}
  void run(const std::string& name, const std::function<void()>& check);
  // The check under way fails, with `what` said.
  void fail(const std::string& what);
  void expect(bool ok, const std::string& what) {
    if (!ok) fail(what);
  }
  // Prints the summary; the process's exit status.
  int finish() const;

 private:
  std::vector<std::string> only_;
  int passed_ = 0;
  int failed_ = 0;
  std::vector<std::string> failures_;  // of the check under way
};

// The receiving window (wine_receiver.exe) in a process of its own, and the
// lines it writes, read on a thread.
class Receiver {
 public:
  explicit Receiver(const std::string& program);
  ~Receiver();
  // How many lines have arrived: a mark to read from later.
  std::size_t mark() const;
  std::vector<std::string> since(std::size_t mark) const;
  // Waits until `done` holds for the lines since `mark`, at most
  // `timeout_ms`; whether it came to hold.
  bool wait(std::size_t mark, const std::function<bool(const std::vector<std::string>&)>& done,
            int timeout_ms = 5000) const;
  // Waits until `line` has arrived since `mark`, `times` times.
  bool wait_line(std::size_t mark, const std::string& line, int times = 1,
                 int timeout_ms = 5000) const;

 private:
  void read_lines();
  void* process_ = nullptr;
  void* out_ = nullptr;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

// How many of `lines` equal `line`.
int count(const std::vector<std::string>& lines, const std::string& line);
// The lines that begin with one of `prefixes`, in order.
std::vector<std::string> only(const std::vector<std::string>& lines,
                              const std::vector<std::string>& prefixes);
std::string joined(const std::vector<std::string>& lines);

// Input by hand: what the user (or another program) does, untagged.
void user_move(int x, int y);
void user_button(unsigned button, bool down);  // 1 left, 2 middle, 3 right
void user_wheel(int steps);                    // up for steps > 0
void user_key(std::uint16_t vk, bool down);
// A character as another program types it (KEYEVENTF_UNICODE).
void user_unicode(wchar_t unit, bool down);

void sleep_ms(int ms);

}  // namespace corvalt::wine_test
