#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

// The real corvalt binary as a child process, its home directory and its
// window as another X client sees it: the pieces of the end-to-end tests.

typedef struct _XDisplay Display;

namespace corvalt::test {

std::vector<std::string> lines_of(const std::string& text);

// A home directory of its own for one run of the binary (inside the test
// process's temporary HOME), with a private XDG_RUNTIME_DIR and an optional
// settings file.
struct ChildHome {
  std::filesystem::path dir;
  explicit ChildHome(const std::string& settings_json = "");
  ~ChildHome();
  ChildHome(const ChildHome&) = delete;
  ChildHome& operator=(const ChildHome&) = delete;
  std::filesystem::path settings() const { return dir / ".corvalt" / "settings.json"; }
  std::filesystem::path runtime() const { return dir / "runtime"; }
};

struct ChildOptions {
  std::string binary = CORVALT_BINARY;
  std::vector<std::string> args;
  // Set in the child's environment after HOME, DISPLAY and XDG_RUNTIME_DIR.
  std::vector<std::pair<std::string, std::string>> env;
  // Run through this command first, e.g. {"unshare", "-m", "sh", "-c", "..."};
  // the binary and its arguments follow as "$0" "$@".
  std::vector<std::string> wrapper;
  // Distinct output files when several children share one home.
  std::string name = "corvalt";
};

// The binary as a child process; always ended when the object goes. An empty
// display leaves DISPLAY unset. QT_QPA_PLATFORM, WAYLAND_DISPLAY and
// XDG_SESSION_TYPE are cleared unless the options set them.
class Corvalt {
 public:
  Corvalt(const std::string& display, const ChildHome& home, ChildOptions options = {});
  ~Corvalt();
  Corvalt(const Corvalt&) = delete;
  Corvalt& operator=(const Corvalt&) = delete;

  // The exit status (128 + signal when killed) once the process has ended
  // within the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool running();
  void send(int signal_number);
  pid_t pid() const { return pid_; }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// Top-level windows on a display, as another client sees them.
class WindowFinder {
 public:
  explicit WindowFinder(const std::string& display);
  ~WindowFinder();
  WindowFinder(const WindowFinder&) = delete;
  WindowFinder& operator=(const WindowFinder&) = delete;
  Display* dpy() const { return dpy_; }

  // The first viewable top-level window with this title.
  std::optional<unsigned long> wait_for(
      const char* title, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Every viewable top-level window with this title, bottom to top.
  std::vector<unsigned long> all(const char* title);
  // Root coordinates of the window's top-left corner.
  std::pair<int, int> origin(unsigned long w);
  // Asks the window to close as a window manager's close button does.
  void request_close(unsigned long w);

 private:
  Display* dpy_;
};

}  // namespace corvalt::test
