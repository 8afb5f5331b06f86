#include "client/instance_client.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace corvalt::client {
namespace {

bool fits_socket(const std::string& path) {
  return path.size() < sizeof(sockaddr_un::sun_path);
}

// A directory that is the user's alone: owned by them, no access for others.
bool private_dir(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

// A directory of the user's that nobody else can change.
bool own_dir(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 022) == 0;
}

std::string home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

// Letters, digits, '-' and '.' stay; everything else, '/' included, becomes
// '_', so that no name leads out of the directory.
std::string file_safe(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  return name;
}

// ":0.0", "unix:0", "localhost:10.1" name displays 0, 0 and localhost:10.
std::string display_key(std::string display) {
  if (display.rfind("unix:", 0) == 0) display.erase(0, 4);
  const auto colon = display.rfind(':');
  if (colon != std::string::npos) {
    const auto dot = display.find('.', colon);
    if (dot != std::string::npos) display.erase(dot);
  }
  return file_safe(display);
}

// The socket's file name: one per X display, else per Wayland display, so
// that a client finds it from the environment alone, without a connection.
std::string socket_name() {
  if (const char* x = std::getenv("DISPLAY"); x && *x)
    return "corvalt-" + display_key(x) + ".socket";
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
    return "corvalt-wayland-" + file_safe(wayland) + ".socket";
  return "corvalt.socket";
}

// ~/.corvalt/run, created private. Somebody else's directory there, or one
// that others can enter, is refused: it could hand a later start a socket
// that is not ours.
std::optional<std::string> home_socket_dir(std::string* why) {
  const std::string home = home_dir();
  if (home.empty()) {
    *why = "no home directory";
    return std::nullopt;
  }
  const std::string base = home + "/.corvalt";
  const std::string dir = base + "/run";
  for (const std::string& d : {base, dir}) {
    if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = "cannot create " + d + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  if (!own_dir(base)) {
    *why = base + " is not a directory that only this user can change";
    return std::nullopt;
  }
  if (!private_dir(dir)) {
    *why = dir + " is not a private directory of this user";
    return std::nullopt;
  }
  return dir;
}

}  // namespace

std::optional<std::string> socket_path(std::string* why) {
  const std::string name = socket_name();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && private_dir(runtime) && fits_socket(std::string(runtime) + "/" + name))
    return std::string(runtime) + "/" + name;
  return home_socket_path(why);
}

std::vector<std::string> socket_paths() {
  std::string why;
  std::vector<std::string> paths;
  if (auto first = socket_path(&why)) paths.push_back(*first);
  // In the abstract namespace: no file, nothing the environment chooses.
  paths.push_back(std::string(1, '\0') + "corvalt-" + std::to_string(getuid()) + "-" +
                  socket_name());
  return paths;
}

bool abstract_socket(const std::string& path) {
  return !path.empty() && path.front() == '\0';
}

std::optional<std::string> home_socket_path(std::string* why) {
  const std::string name = socket_name();
  const auto dir = home_socket_dir(why);
  if (!dir) return std::nullopt;
  const std::string path = *dir + "/" + name;
  if (!fits_socket(path)) {
    *why = "the path " + path + " is too long for a socket";
    return std::nullopt;
  }
  return path;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte: copied as bytes, not as text.
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

int connect_to(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = socket_address(path);
  // Only an instance of this user's: anybody can take a name in the
  // abstract namespace first.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ask(int fd, const std::string& request, int timeout_ms) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return "";
  std::string answer;
  // The time-out runs from the last sign of life: a "wait" line starts it
  // again.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string wait = std::string(kWaitLine) + "\n";
  for (;;) {
    while (answer.compare(0, wait.size(), wait) == 0) {
      answer.erase(0, wait.size());
      end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    if (const auto line_end = answer.find('\n'); line_end != std::string::npos)
      return line_end + 1 == answer.size() ? answer : "";
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0 || answer.size() > kMaxLine) return "";
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

CommandResult send_command(const InstanceCommand& command, int timeout_ms) {
  const auto request = request_line(command);
  if (!request) return {};
  int fd = -1;
  for (const std::string& path : socket_paths())
    if ((fd = connect_to(path)) >= 0) break;
  if (fd < 0) return {};
  std::string answer = ask(fd, *request, timeout_ms);
  close(fd);
  if (answer.empty()) return {CommandResult::Delivery::NoAnswer, {}};
  answer.pop_back();  // the line feed
  const auto reply = parse_reply(answer, command.kind);
  if (!reply) return {CommandResult::Delivery::NoAnswer, {}};
  // A window that is closing no longer takes commands.
  if (reply->outcome == CommandReply::Outcome::Closing) return {};
  return {CommandResult::Delivery::Answered, *reply};
}

}  // namespace corvalt::client
