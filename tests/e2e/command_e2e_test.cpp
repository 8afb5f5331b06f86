// The running Corvalt driven from the command line: `corvalt --start`,
// `--stop`, `--toggle`, `--play NAME` and `--status` against the real binary,
// what reached the X server in between, and the socket turning away other
// users and requests that are not commands.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/x11/x11_input_service.h"
#include "support/corvalt_child.h"
#include "support/x_display.h"
#include "support/x_observer.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvalt::test {
namespace {

// The test's own display, which the instances and their clients share.
std::string display() {
  const char* d = std::getenv("DISPLAY");
  return d ? d : "";
}

struct Answer {
  std::optional<int> status;
  std::string out, err;
};

// One run of `corvalt ARGS` as a client of the instance in `home`.
Answer command(const ChildHome& home, std::vector<std::string> args,
               const std::string& on_display = display(),
               std::vector<std::pair<std::string, std::string>> env = {}) {
  static int n = 0;
  Corvalt client(
      on_display, home,
      {.args = std::move(args), .env = std::move(env), .name = "client" + std::to_string(++n)});
  Answer a;
  a.status = client.wait_exit(10s);
  a.out = client.out();
  a.err = client.err();
  return a;
}

// The instance of `home`, with its window up.
struct Instance {
  ChildHome& home;
  Corvalt corvalt;
  WindowFinder wm{display()};
  std::optional<unsigned long> window;
  explicit Instance(ChildHome& h) : home(h), corvalt(display(), h, {.name = "instance"}) {
    window = wm.wait_for("Corvalt");
  }
  ~Instance() {
    if (window && corvalt.running()) {
      wm.request_close(*window);
      (void)corvalt.wait_exit();
    }
  }
  fs::path socket() const {
    for (const auto& e : fs::directory_iterator(home.runtime()))
      if (e.path().extension() == ".socket") return e.path();
    return {};
  }
};

std::size_t count(const XObserver::Events& ev, ObservedEvent::Kind kind) {
  std::size_t n = 0;
  for (const auto& e : ev) n += e.kind == kind;
  return n;
}

// A pointer of the test's own, for the markers below. The service lives as
// long as the test process.
SyntheticMouse& test_mouse() {
  static std::string error;
  static const std::shared_ptr<InputService> service = open_x11_input_service(nullptr, &error);
  static const std::unique_ptr<SyntheticMouse> mouse = service ? service->create_mouse() : nullptr;
  if (!mouse) throw std::runtime_error("no input service: " + error);
  return *mouse;
}

// Puts a pointer move of the test's own into the X server's stream and
// waits for it: anything the instance sends after an earlier moment follows
// it. Returns its index in the observed events.
std::optional<std::size_t> mark(XObserver& obs, SyntheticMouse& mouse, int x) {
  mouse.set_position(x, 7);
  std::optional<std::size_t> at;
  obs.wait_for(
      [&](const XObserver::Events& ev) {
        for (std::size_t i = 0; i < ev.size(); ++i)
          if (ev[i].kind == ObservedEvent::Kind::Motion && ev[i].x == x && ev[i].y == 7) {
            at = i;
            return true;
          }
        return false;
      },
      3s);
  return at;
}

TEST(CommandE2E, WithoutAnInstanceEachCommandSaysSoWithStatusThree) {
  ChildHome home;
  const std::vector<std::vector<std::string>> commands = {
      {"--toggle"}, {"--start"}, {"--stop"}, {"--status"}, {"--play", "Any"}, {"--play=Any"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front());
    const Answer a = command(home, args);
    EXPECT_EQ(a.status, 3);
    EXPECT_EQ(a.err, "Corvalt is not running\n");
    EXPECT_EQ(a.out, "");
  }
  // No display is opened: neither a missing one nor only a Wayland one
  // turns the answer into a display error.
  for (const std::string& d : {std::string(":4242"), std::string()}) {
    SCOPED_TRACE("DISPLAY=" + d);
    const Answer a = command(home, {"--toggle"}, d, {{"WAYLAND_DISPLAY", "wayland-9"}});
    EXPECT_EQ(a.status, 3);
    EXPECT_EQ(a.err, "Corvalt is not running\n");
  }
  // Usage errors come before any connection.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--play"}, {"--play="}, {"--start", "--stop"}, {"--play", "a", "b"}}) {
    SCOPED_TRACE(args.front());
    const Answer a = command(home, args);
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.err.rfind("corvalt: ", 0), 0u) << a.err;
  }
}

TEST(CommandE2E, StartAndStopDriveAClickRunAndNothingClicksAfterTheStopAnswers) {
  ChildHome home(R"({"action_type": "click", "interval_ms": 20, "interval_ms_click": 20,
                     "repeat_mode": "infinite"})");
  Instance instance(home);
  ASSERT_TRUE(instance.window) << instance.corvalt.err();
  SyntheticMouse& mouse = test_mouse();
  mouse.set_position(1100, 900);  // clicks land on the root window

  EXPECT_EQ(command(home, {"--status"}).out, "stopped\n");
  XObserver obs;
  Answer a = command(home, {"--start"});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out + a.err, "");
  ASSERT_TRUE(obs.wait_for(
      [](const XObserver::Events& ev) { return count(ev, ObservedEvent::Kind::ButtonDown) >= 3; },
      3s));
  // Idempotent: a second start leaves the run going.
  EXPECT_EQ(command(home, {"--start"}).status, 0);
  EXPECT_EQ(command(home, {"--status"}).out, "running click\n");

  a = command(home, {"--stop"});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out + a.err, "");
  const auto marker = mark(obs, mouse, 1101);
  ASSERT_TRUE(marker);
  std::this_thread::sleep_for(300ms);  // a run still going would click meanwhile
  const auto ev = obs.events();
  for (std::size_t i = *marker; i < ev.size(); ++i)
    EXPECT_FALSE(ev[i].is_button()) << describe(ev[i]);
  EXPECT_EQ(count(ev, ObservedEvent::Kind::ButtonDown), count(ev, ObservedEvent::Kind::ButtonUp));
  EXPECT_EQ(command(home, {"--stop"}).status, 0);  // nothing runs: nothing happens
  EXPECT_EQ(command(home, {"--status"}).out, "stopped\n");

  // Toggle is the hotkey: start, then stop.
  EXPECT_EQ(command(home, {"--toggle"}).status, 0);
  EXPECT_EQ(command(home, {"--status"}).out, "running click\n");
  EXPECT_EQ(command(home, {"--toggle"}).status, 0);
  EXPECT_EQ(command(home, {"--status"}).out, "stopped\n");
  EXPECT_TRUE(instance.corvalt.running());
}

TEST(CommandE2E, StopDuringAKeyCombinationLeavesNoKeyHeld) {
  ChildHome home(R"({"action_type": "key", "key_to_press": ["ctrl", "shift", "k"],
                     "interval_ms": 1, "interval_ms_key": 1, "repeat_mode": "infinite"})");
  Instance instance(home);
  ASSERT_TRUE(instance.window) << instance.corvalt.err();
  XObserver obs;
  ASSERT_EQ(command(home, {"--start"}).status, 0);
  ASSERT_TRUE(obs.wait_for(
      [](const XObserver::Events& ev) { return count(ev, ObservedEvent::Kind::KeyDown) >= 30; },
      3s));
  EXPECT_EQ(command(home, {"--status"}).out, "running key\n");
  ASSERT_EQ(command(home, {"--stop"}).status, 0);
  ASSERT_TRUE(mark(obs, test_mouse(), 1102));

  auto dpy = open_display();
  ASSERT_TRUE(dpy);
  char keys[32];
  XQueryKeymap(dpy.get(), keys);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(keys[i], 0) << "a key is held in byte " << i;
  const auto ev = obs.events();
  EXPECT_EQ(count(ev, ObservedEvent::Kind::KeyDown), count(ev, ObservedEvent::Kind::KeyUp));
}

TEST(CommandE2E, PlayChoosesTheSavedMacroAndAnUnknownNameChangesNothing) {
  ChildHome home(R"({"action_type": "click", "repeat_mode": "infinite", "interval_ms": 50,
                     "interval_ms_click": 50})");
  fs::create_directories(home.dir / ".corvalt" / "macros");
  auto key = [](const char* type) {
    return std::string(R"({"type": ")") + type +
           R"(", "delay_ms": 20, "x": 0, "y": 0, "button": "", "pressed": false, "key": "q",
              "dx": 0, "dy": 0, "fast_delay_ms": -1})";
  };
  std::ofstream(home.dir / ".corvalt" / "macros" / "Tap q.json")
      << R"({"name": "Tap q", "move_threshold": 5, "exact": true, "events": [)" << key("key_press")
      << ", " << key("key_release") << "]}";
  Instance instance(home);
  ASSERT_TRUE(instance.window) << instance.corvalt.err();

  auto q_presses = [](const XObserver::Events& ev) {
    std::size_t n = 0;
    for (const auto& e : ev) n += e.kind == ObservedEvent::Kind::KeyDown && e.character == U'q';
    return n;
  };
  XObserver obs;
  Answer a = command(home, {"--play", "Tap q"});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out + a.err, "");
  ASSERT_TRUE(obs.wait_for([&](const XObserver::Events& ev) { return q_presses(ev) >= 2; }, 3s))
      << describe(obs.keys());
  EXPECT_EQ(command(home, {"--status"}).out, "playing Tap q\n");

  a = command(home, {"--play", "Nope"});
  EXPECT_EQ(a.status, 4);
  EXPECT_EQ(a.err, "Corvalt has no saved macro named \"Nope\"\n");
  EXPECT_EQ(command(home, {"--status"}).out, "playing Tap q\n");

  EXPECT_EQ(command(home, {"--stop"}).status, 0);
  EXPECT_EQ(command(home, {"--status"}).out, "stopped\n");
  // The window chose the Macro action, as a user picking the macro would.
  instance.wm.request_close(*instance.window);
  ASSERT_EQ(instance.corvalt.wait_exit(), 0);
  EXPECT_NE(read_file(home.settings()).find("\"action_type\": \"macro\""), std::string::npos);
}

// A raw connection to the instance's socket.
class RawClient {
 public:
  explicit RawClient(const fs::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      error_ = errno;
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  int error() const { return error_; }
  void send_text(const std::string& text) {
    (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  }
  void end_writing() { shutdown(fd_, SHUT_WR); }
  // Everything the instance sends until it closes the connection; nothing
  // when it does not close it within the timeout.
  std::optional<std::string> read_to_end(std::chrono::milliseconds timeout = 5s) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

TEST(CommandE2E, RequestsThatAreNotCommandsAreDroppedWithoutAnAnswer) {
  ChildHome home;
  Instance instance(home);
  ASSERT_TRUE(instance.window) << instance.corvalt.err();
  const fs::path socket = instance.socket();
  struct stat st {};
  ASSERT_EQ(stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    const char* what;
    std::string request;
    bool end = false;  // the client ends its side after the request
  };
  const std::vector<Case> cases = {
      {"unknown word", "bogus\n"},
      {"two lines", "status\nstatus\n"},
      {"play without a name", "play \n"},
      {"a control character in the name", std::string("play a\tb\n")},
      {"upper case", "STATUS\n"},
      {"oversized", std::string(5000, 'a')},
      {"no line feed before the end", "status", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(socket);
    ASSERT_TRUE(client.connected());
    client.send_text(c.request);
    if (c.end) client.end_writing();
    EXPECT_EQ(client.read_to_end(), "");
  }

  // A slow client is dropped in time and does not hold up anybody else.
  RawClient slow(socket);
  ASSERT_TRUE(slow.connected());
  slow.send_text("sta");
  const Answer a = command(home, {"--status"});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, "stopped\n");
  EXPECT_EQ(slow.read_to_end(10s), "");

  // A well-formed raw request is answered.
  RawClient good(socket);
  good.send_text("status\n");
  EXPECT_EQ(good.read_to_end(), "ok stopped\n");
  EXPECT_TRUE(instance.corvalt.running());
}

// In a forked child as the user "nobody": first as such, then still with
// the right to pass file permissions, so that only the peer check stands in
// the way. Exit status 0 when both were turned away as they should be.
int connect_as_other_user(const fs::path& socket) {
  prctl(PR_SET_KEEPCAPS, 1);
  if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 10;
  {
    RawClient client(socket);
    if (client.connected() || client.error() != EACCES) return 11;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  data[0].permitted = data[0].effective = 1u << CAP_DAC_OVERRIDE;
  if (syscall(SYS_capset, &header, data) != 0) return 12;
  RawClient client(socket);
  if (!client.connected()) return 13;
  client.send_text("status\n");
  const auto got = client.read_to_end();
  if (!got) return 14;           // not dropped
  return got->empty() ? 0 : 15;  // answered
}

TEST(CommandE2E, AnotherUsersConnectionIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  ChildHome home;
  Instance instance(home);
  ASSERT_TRUE(instance.window) << instance.corvalt.err();
  const fs::path socket = instance.socket();
  const pid_t child = fork();
  if (child == 0) _exit(connect_as_other_user(socket));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(command(home, {"--status"}).out, "stopped\n");
}

}  // namespace
}  // namespace corvalt::test
