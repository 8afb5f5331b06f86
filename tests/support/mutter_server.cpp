#include "support/mutter_server.h"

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
#include <sstream>
#include <thread>

namespace corvalt::test {

namespace {

namespace fs = std::filesystem;

// A session bus like the desktop's, but one that starts nothing on demand.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Inside the bus: note its address, run mutter, and say "ready" once its
// remote-desktop interface is on the bus.
constexpr const char* kScript =
    "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1/bus\"\n"
    "mutter --wayland --headless --no-x11 --virtual-monitor 1280x800 "
    "--wayland-display=wayland-1 &\n"
    "gdbus wait --session --timeout 20 org.gnome.Mutter.RemoteDesktop && touch \"$1/ready\"\n"
    "wait $!\n";

}  // namespace

MutterServer::~MutterServer() {
  stop();
}

std::string MutterServer::find_mutter() {
  return find_on_path("mutter");
}

std::string MutterServer::version() {
  return first_output_line("mutter --version 2>/dev/null");
}

bool MutterServer::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    stop();
    return false;
  };
  if (find_mutter().empty()) return fail("mutter is not installed");
  if (find_on_path("dbus-run-session").empty() || find_on_path("gdbus").empty())
    return fail("dbus-run-session or gdbus is missing");
  // Short: the program names its instance socket after the display.
  char pattern[] = "/tmp/corvalt-mtr-XXXXXX";
  if (!mkdtemp(pattern)) return fail("cannot create a runtime directory");
  dir_ = pattern;
  std::ofstream(dir_ + "/bus.conf") << kBusConfig;
  std::ofstream(dir_ + "/run.sh") << kScript;

  pid_ = fork();
  if (pid_ < 0) return fail("cannot fork");
  if (pid_ == 0) {
    setpgid(0, 0);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string log = dir_ + "/mutter.log";
    if (FILE* f = std::fopen(log.c_str(), "w")) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    const std::string config = "--config-file=" + dir_ + "/bus.conf";
    const std::string script = dir_ + "/run.sh";
    execlp("dbus-run-session", "dbus-run-session", config.c_str(), "--", "sh", script.c_str(),
           dir_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return fail("mutter ended at start:\n" + first_line(dir_ + "/mutter.log"));
    }
    if (fs::exists(dir_ + "/ready")) {
      socket_ = dir_ + "/wayland-1";
      bus_ = first_line(dir_ + "/bus");
      setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
      setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fail("mutter's remote desktop did not appear within 25 s");
}

void MutterServer::stop() {
  // The bus, the script and mutter share one process group.
  end_server(pid_, dir_, true);
  socket_.clear();
  bus_.clear();
}

}  // namespace corvalt::test
