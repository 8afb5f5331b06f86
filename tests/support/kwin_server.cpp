#include "support/kwin_server.h"

#include "support/server_process.h"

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

constexpr const char* kSocketName = "kwin-test";

// Inside the bus: note its address, tell services started on demand where
// the compositor is, run KWin, and say "ready" once KWin is on the bus.
// WAYLAND_DISPLAY goes only to the bus's activation environment: KWin
// itself must not see one, or it would take itself for a nested compositor.
constexpr const char* kScript =
    "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1/bus\"\n"
    "dbus-update-activation-environment WAYLAND_DISPLAY=kwin-test\n"
    "\"$1/bin/kwin_wayland\" --virtual --width 1280 --height 800 --socket kwin-test "
    "--no-lockscreen &\n"
    "gdbus wait --session --timeout 20 org.kde.KWin && touch \"$1/ready\"\n"
    "wait $!\n";

std::string read_all(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of kwin_wayland in `dir`/bin, without the packaged file's capability.
bool copy_kwin(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir + "/bin", ec);
  fs::copy_file(KwinServer::find_kwin(), dir + "/bin/kwin_wayland",
                fs::copy_options::overwrite_existing, ec);
  return !ec;
}

std::string make_dir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : "";
}

}  // namespace

KwinServer::~KwinServer() {
  stop();
}

std::string KwinServer::find_kwin() {
  return find_on_path("kwin_wayland");
}

std::string KwinServer::version() {
  std::string dir = make_dir("corvalt-kwv");
  std::string out;
  if (!dir.empty() && copy_kwin(dir))
    out = first_output_line(dir + "/bin/kwin_wayland --version 2>/dev/null");
  pid_t none = -1;
  end_server(none, dir);
  return out;
}

bool KwinServer::start(const Options& options, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    stop();
    return false;
  };
  if (find_kwin().empty()) return fail("kwin_wayland is not installed");
  for (const char* tool : {"dbus-run-session", "dbus-update-activation-environment", "gdbus"})
    if (find_on_path(tool).empty()) return fail(std::string(tool) + " is missing");
  // Short: the program names its instance socket after the display.
  dir_ = make_dir("corvalt-kwn");
  if (dir_.empty()) return fail("cannot create a runtime directory");
  if (!copy_kwin(dir_)) return fail("cannot copy kwin_wayland");
  fs::create_directories(dir_ + "/home");
  std::ofstream(dir_ + "/run.sh") << kScript;

  std::string data_dirs;
  for (const std::string& d : options.data_dirs) data_dirs += d + ":";
  const char* system_dirs = std::getenv("XDG_DATA_DIRS");
  data_dirs += system_dirs && *system_dirs ? system_dirs : "/usr/local/share:/usr/share";

  pid_ = fork();
  if (pid_ < 0) return fail("cannot fork");
  if (pid_ == 0) {
    setpgid(0, 0);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    setenv("XDG_DATA_DIRS", data_dirs.c_str(), 1);
    // What a Plasma Wayland session sets for everything it starts: the
    // portal picks KDE's implementation by the desktop's name, and the
    // portal's Qt 5 must take the Wayland platform.
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string log = dir_ + "/kwin.log";
    if (FILE* f = std::fopen(log.c_str(), "w")) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    const std::string script = dir_ + "/run.sh";
    execlp("dbus-run-session", "dbus-run-session", "--", "sh", script.c_str(), dir_.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return fail("kwin_wayland ended at start:\n" + log());
    }
    if (fs::exists(dir_ + "/ready")) {
      socket_ = dir_ + "/" + kSocketName;
      bus_ = first_line(dir_ + "/bus");
      setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
      setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fail("KWin did not appear on its bus within 25 s:\n" + log());
}

std::string KwinServer::log() const {
  return dir_.empty() ? "" : read_all(dir_ + "/kwin.log");
}

void KwinServer::stop() {
  // The bus, the script, KWin and the services the bus started share one
  // process group.
  const std::string dir = dir_;
  end_server(pid_, dir_, true);
  // The document portal's mount in the runtime directory goes a moment
  // after its process; until then the directory cannot be removed.
  std::error_code ec;
  for (int i = 0; i < 100 && !dir.empty() && fs::exists(dir, ec); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::remove_all(dir, ec);
  }
  socket_.clear();
  bus_.clear();
}

}  // namespace corvalt::test
