#include "support/sway_server.h"

#include "support/server_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace corvalt::test {

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

}  // namespace

SwayServer::~SwayServer() {
  stop();
}

std::string SwayServer::find_sway() {
  return find_on_path("sway");
}

bool SwayServer::start(const std::string& extra_config, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    stop();
    return false;
  };
  const std::string sway = find_sway();
  if (sway.empty()) return fail("sway is not installed");
  const bool as_root = getuid() == 0;
  const std::string setpriv = as_root ? find_on_path("setpriv") : "";
  if (as_root && setpriv.empty()) return fail("setpriv is not installed (util-linux)");

  char pattern[] = "/tmp/corvalt-sway-XXXXXX";
  if (!mkdtemp(pattern)) return fail("cannot create a runtime directory");
  dir_ = pattern;
  // The compositor writes its socket here as nobody; others may enter.
  if (as_root && chown(dir_.c_str(), kNobody, kNobody) != 0)
    return fail("cannot give the runtime directory to nobody");
  chmod(dir_.c_str(), 0755);
  const std::string config = dir_ + "/config";
  {
    std::ofstream out(config);
    out << "output HEADLESS-1 resolution 1280x800 position 0 0\n"
           "default_border none\n"
           "focus_follows_mouse no\n"
        << extra_config << "\n";
  }
  chmod(config.c_str(), 0644);

  pid_ = fork();
  if (pid_ < 0) return fail("cannot fork");
  if (pid_ == 0) {
    setenv("WLR_BACKENDS", "headless", 1);
    setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    setenv("WLR_RENDERER", "pixman", 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    // No XWayland: the tests speak to native clients only.
    const std::string log = dir_ + "/sway.log";
    if (FILE* f = std::fopen(log.c_str(), "w")) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    std::vector<const char*> args;
    if (as_root) {
      for (const char* a : {setpriv.c_str(), "--reuid=65534", "--regid=65534", "--clear-groups"})
        args.push_back(a);
    }
    for (const char* a : {sway.c_str(), "-c", config.c_str()}) args.push_back(a);
    args.push_back(nullptr);
    execv(args[0], const_cast<char* const*>(args.data()));
    _exit(127);
  }

  // sway names its first socket wayland-1 (wayland-0 is often taken by a
  // session); take whichever appears.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return fail("sway ended at start; see its log in " + dir_);
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename();
      if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos &&
          entry.is_socket())
        socket_ = entry.path();
    }
    if (!socket_.empty()) {
      setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fail("sway did not open its socket within 15 s");
}

std::string SwayServer::query(const std::string& type) const {
  std::string ipc;
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) ipc = entry.path();
  const std::string swaymsg = find_on_path("swaymsg");
  if (ipc.empty() || swaymsg.empty()) return "";
  const std::string line = swaymsg + " -s '" + ipc + "' -t " + type + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

void SwayServer::stop() {
  end_server(pid_, dir_);
  socket_.clear();
}

}  // namespace corvalt::test
