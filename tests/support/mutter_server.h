#pragma once

#include <sys/types.h>

#include <string>

namespace corvalt::test {

// A private headless mutter (GNOME's compositor) for one test process, on a
// session bus of its own: one 1280x800 virtual monitor, no X11. The bus is
// started by dbus-run-session with a configuration that activates no
// services, so no portal answers there and clients reach mutter's own
// remote-desktop interface. start() waits until that interface is on the bus
// and points WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS at the two.
class MutterServer {
 public:
  MutterServer() = default;
  MutterServer(const MutterServer&) = delete;
  MutterServer& operator=(const MutterServer&) = delete;
  ~MutterServer();

  // The mutter binary on PATH, or empty when mutter is not installed.
  static std::string find_mutter();
  // mutter's version, as `mutter --version` prints it.
  static std::string version();

  bool start(std::string* error = nullptr);
  void stop();
  const std::string& socket() const { return socket_; }
  const std::string& bus_address() const { return bus_; }

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string socket_;
  std::string bus_;
};

}  // namespace corvalt::test
