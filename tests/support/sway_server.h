#pragma once

#include <sys/types.h>

#include <string>

namespace corvalt::test {

// A private headless sway for one test process: one 1280x800 output, no
// input devices of its own. sway refuses to run as root, so under root it
// runs as the user nobody in a runtime directory of its own; a root client
// can still connect to its socket. start() waits until the compositor
// accepts connections and points WAYLAND_DISPLAY at it.
class SwayServer {
 public:
  SwayServer() = default;
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;
  ~SwayServer();

  // The sway binary on PATH, or empty when sway is not installed.
  static std::string find_sway();

  // `extra_config` is appended to the configuration file.
  bool start(const std::string& extra_config = "", std::string* error = nullptr);
  void stop();
  // The socket's absolute path, as WAYLAND_DISPLAY takes it.
  const std::string& socket() const { return socket_; }
  const std::string& runtime_dir() const { return dir_; }
  // The answer of sway's IPC to a message type such as "get_tree" (JSON),
  // empty when sway did not answer.
  std::string query(const std::string& type) const;

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string socket_;
};

}  // namespace corvalt::test
