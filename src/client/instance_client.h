#pragma once

#include <sys/un.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/instance_command.h"

// The client side of the per-user instance socket: where it is, connecting,
// one request and its answer. Plain POSIX, so that the small `corvalt`
// command client and the window program share it.
namespace corvalt::client {

// The longest line either side sends: a command with a macro name, or the
// status of a playback with one.
inline constexpr std::size_t kMaxLine = kMaxCommandLine + 8;

// The socket for this user and this display: DISPLAY (screen dropped), or
// WAYLAND_DISPLAY when only that is set. It lives in $XDG_RUNTIME_DIR when
// that is a private directory of the user's, else in ~/.corvalt/run, made
// private. Nothing (and `why`) when neither is private to the user.
// Opens no display.
std::optional<std::string> socket_path(std::string* why);
// The socket under ~/.corvalt/run for this display, whatever the
// environment says of a runtime directory (see socket_path).
std::optional<std::string> home_socket_path(std::string* why);
// Where the running instance listens, in the order to try: socket_path(),
// then a name in the abstract namespace for this user and display, which
// no environment variable changes. The instance listens on both, so that
// starts and commands with and without XDG_RUNTIME_DIR meet the same
// window.
std::vector<std::string> socket_paths();
// Whether `path` is a name in the abstract namespace (no file).
bool abstract_socket(const std::string& path);

// The address of a socket path that fits one (see socket_path).
sockaddr_un socket_address(const std::string& path);

// Connects to the socket; -1 when nobody listens there (or no file), or
// when whoever listens is another user.
int connect_to(const std::string& path);

// Sends the request and reads one answer line (with its line feed), waiting
// at most `timeout_ms`; empty when none came.
std::string ask(int fd, const std::string& request, int timeout_ms);

// What came of sending a command to the running instance.
struct CommandResult {
  enum class Delivery { Answered, NotRunning, NoAnswer };
  Delivery delivery = Delivery::NotRunning;
  CommandReply reply;  // Answered
};

// Sends one command to the running instance and waits at most `timeout_ms`
// for its answer.
CommandResult send_command(const InstanceCommand& command, int timeout_ms = 5000);

}  // namespace corvalt::client
