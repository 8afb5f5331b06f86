#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace corvalt::test {

// A private headless KWin (KDE Plasma's compositor) for one test process, on
// a session bus of its own that starts services on demand, so
// xdg-desktop-portal and xdg-desktop-portal-kde come up when a client asks
// for a portal and find this compositor: one 1280x800 virtual output, no
// lock screen. The packaged kwin_wayland carries a file capability that a
// container cannot grant, so a copy of it runs (the copy keeps the file name
// ending in kwin_wayland, which KWin needs to find its own platform plugin).
// KWin, the bus and the portals get a fresh HOME of their own, since KDE
// keeps state there. start() waits until KWin is on the bus and points
// WAYLAND_DISPLAY (the socket's absolute path) and DBUS_SESSION_BUS_ADDRESS
// at the two.
class KwinServer {
 public:
  struct Options {
    // Folders put in front of the system's XDG_DATA_DIRS for KWin and the
    // portals: where a test installs the desktop file that grants a program
    // KWin's restricted interfaces.
    std::vector<std::string> data_dirs;
    // More environment for everything on the bus, e.g.
    // {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}.
    std::vector<std::pair<std::string, std::string>> env;
  };

  KwinServer() = default;
  KwinServer(const KwinServer&) = delete;
  KwinServer& operator=(const KwinServer&) = delete;
  ~KwinServer();

  // The kwin_wayland binary on PATH, or empty when KWin is not installed.
  static std::string find_kwin();
  // KWin's version, as `kwin_wayland --version` prints it (run from a copy).
  static std::string version();

  bool start(std::string* error = nullptr) { return start(Options{}, error); }
  bool start(const Options& options, std::string* error = nullptr);
  void stop();
  // The socket's absolute path, as WAYLAND_DISPLAY takes it.
  const std::string& socket() const { return socket_; }
  const std::string& bus_address() const { return bus_; }
  // The HOME of KWin and the portals.
  std::string home() const { return dir_.empty() ? "" : dir_ + "/home"; }
  // What KWin and the services on its bus printed so far.
  std::string log() const;

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string socket_;
  std::string bus_;
};

}  // namespace corvalt::test
