// Start-up by backend: the time from spawning the window program to its
// first answer on the command channel (`corvalt --status` exits 0), with
// GNOME input on a private headless mutter against X11 input on a private
// Xvfb, started alternately in the same run. Each start has a home of its
// own, so nothing is remembered between starts. Goal: GNOME within 1.5x of
// X11.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/mutter_server.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> e = env;
  for (auto& v : e) envp.push_back(v.data());
  envp.push_back(nullptr);
  // The children's words (notes, "stopped") stay out of the figures.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  return failed ? -1 : pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Milliseconds from spawning the window program until it answers, or a
// negative number when it did not within ten seconds.
double spawn_to_answer(const std::vector<std::string>& session) {
  char pattern[] = "/tmp/corvalt-bench-XXXXXX";
  const fs::path home = mkdtemp(pattern);
  fs::create_directory(home / "runtime");
  chmod((home / "runtime").c_str(), 0700);
  std::vector<std::string> env = {"HOME=" + home.string(),
                                  "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                  std::string("PATH=") + std::getenv("PATH")};
  env.insert(env.end(), session.begin(), session.end());
  const auto start = Clock::now();
  const pid_t instance = spawn({CORVALT_BINARY}, env);
  double answered = -1;
  while (Clock::now() - start < std::chrono::seconds(10)) {
    if (wait_exit(spawn({CORVALT_BINARY, "--status"}, env)) == 0) {
      answered = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(instance, SIGTERM);
  wait_exit(instance);
  std::error_code ec;
  fs::remove_all(home, ec);
  return answered;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  if (corvalt::test::MutterServer::find_mutter().empty()) {
    std::fprintf(stderr, "mutter is not installed\n");
    return 77;
  }
  std::string error;
  corvalt::test::PrivateXvfb xvfb;
  if (!xvfb.start("", &error)) {
    std::fprintf(stderr, "Xvfb: %s\n", error.c_str());
    return 1;
  }
  corvalt::test::MutterServer mutter;
  if (!mutter.start(&error)) {
    std::fprintf(stderr, "mutter: %s\n", error.c_str());
    return 1;
  }
  const std::vector<std::string> x11 = {"DISPLAY=" + xvfb.display()};
  const std::vector<std::string> gnome = {"WAYLAND_DISPLAY=" + mutter.socket(),
                                          "XDG_CURRENT_DESKTOP=GNOME",
                                          "DBUS_SESSION_BUS_ADDRESS=" + mutter.bus_address()};
  std::vector<double> on_x11, on_gnome;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    for (auto* session : {&x11, &gnome}) {
      const double t = spawn_to_answer(*session);
      if (t < 0)
        ++failed;
      else
        (session == &x11 ? on_x11 : on_gnome).push_back(t);
    }
  }
  const double x = median(on_x11), g = median(on_gnome);
  std::printf("X11 (Xvfb): spawn -> first answer, median of %zu: %.1f ms\n", on_x11.size(), x);
  std::printf("GNOME (headless mutter): spawn -> first answer, median of %zu: %.1f ms\n",
              on_gnome.size(), g);
  if (failed) std::printf("starts that did not answer within 10 s: %d\n", failed);
  std::printf(
      "TABLE|GNOME input: spawn -> first answer (median)|%.0f ms (%.2fx)|X11 input %.0f ms|"
      "within 1.5x\n",
      g, x > 0 ? g / x : 0.0, x);
  return 0;
}
