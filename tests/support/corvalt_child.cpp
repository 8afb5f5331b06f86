#include "support/corvalt_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvalt::test {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

ChildHome::ChildHome(const std::string& settings_json) {
  static int n = 0;
  dir = fs::path(std::getenv("HOME")) /
        ("child" + std::to_string(getpid()) + "_" + std::to_string(++n));
  // As the program makes it: private.
  fs::create_directories(dir / ".corvalt");
  fs::permissions(dir / ".corvalt", fs::perms::owner_all);
  fs::create_directories(runtime());
  fs::permissions(runtime(), fs::perms::owner_all);
  if (!settings_json.empty()) std::ofstream(settings()) << settings_json;
}

ChildHome::~ChildHome() {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

Corvalt::Corvalt(const std::string& display, const ChildHome& home, ChildOptions options)
    : out_(home.dir / (options.name + ".stdout")), err_(home.dir / (options.name + ".stderr")) {
  std::vector<std::string> command = options.wrapper;
  command.push_back(options.binary);
  command.insert(command.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    if (display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", home.dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.runtime().c_str(), 1);
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
      unsetenv(name);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (!freopen(out_.c_str(), "w", stdout) || !freopen(err_.c_str(), "w", stderr)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
}

Corvalt::~Corvalt() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Corvalt::wait_exit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    else if (std::chrono::steady_clock::now() >= end)
      break;
    else
      std::this_thread::sleep_for(10ms);
  }
  return status_;
}

bool Corvalt::running() {
  return !wait_exit(0ms);
}

void Corvalt::send(int signal_number) {
  if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

WindowFinder::WindowFinder(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}

WindowFinder::~WindowFinder() {
  if (dpy_) XCloseDisplay(dpy_);
}

std::optional<unsigned long> WindowFinder::wait_for(const char* title,
                                                    std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto found = all(title);
    if (!found.empty()) return found.front();
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

namespace {

int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

std::vector<unsigned long> WindowFinder::all(const char* title) {
  std::vector<unsigned long> found;
  // A window may go between the listing and the questions about it (a
  // second start's hidden windows, for one): that is no error of the test.
  if (!dpy_) return found;
  const auto previous = XSetErrorHandler(ignore_x_error);
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_ret, &parent, &children, &n)) {
    XSetErrorHandler(previous);
    return found;
  }
  for (unsigned i = 0; i < n; ++i) {
    char* name = nullptr;
    XWindowAttributes attrs;
    if (XFetchName(dpy_, children[i], &name) && name && std::string(name) == title &&
        XGetWindowAttributes(dpy_, children[i], &attrs) && attrs.map_state == IsViewable)
      found.push_back(children[i]);
    if (name) XFree(name);
  }
  if (children) XFree(children);
  XSync(dpy_, False);
  XSetErrorHandler(previous);
  return found;
}

std::pair<int, int> WindowFinder::origin(unsigned long w) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
  return {x, y};
}

void WindowFinder::request_close(unsigned long w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, w, False, NoEventMask, &ev);
  XFlush(dpy_);
}

}  // namespace corvalt::test
