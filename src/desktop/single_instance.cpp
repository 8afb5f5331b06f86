#include "desktop/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QLockFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace corvalt::desktop {
namespace {

const std::string kActivate = "activate";
const std::string kShown = "shown\n";
const std::string kClosing = "closing\n";

// The longest line either side sends: a command with a macro name, or the
// status of a playback with one.
constexpr std::size_t kMaxLine = kMaxCommandLine + 8;

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

bool fits_socket(const std::string& path) {
  return path.size() < sizeof(sockaddr_un::sun_path);
}

// Connects to the socket; -1 when nobody listens there (or no file).
int connect_to(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = address_of(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the request and reads one answer line (with its line feed), waiting
// at most `timeout_ms`; empty when none came.
std::string ask(int fd, const std::string& request, int timeout_ms) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return "";
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (answer.empty() || answer.back() != '\n') {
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
  return answer;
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

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(path_.c_str());
  }
}

std::optional<QString> SingleInstance::socket_path(std::string* why) {
  const std::string name = socket_name();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && private_dir(runtime) && fits_socket(std::string(runtime) + "/" + name))
    return QString::fromStdString(std::string(runtime) + "/" + name);
  const auto dir = home_socket_dir(why);
  if (!dir) return std::nullopt;
  const std::string path = *dir + "/" + name;
  if (!fits_socket(path)) {
    *why = "the path " + path + " is too long for a socket";
    return std::nullopt;
  }
  return QString::fromStdString(path);
}

InstanceClaim SingleInstance::claim() {
  std::string why;
  const auto path = socket_path(&why);
  if (!path) return {InstanceRole::Unguarded, why};

  QLockFile lock(*path + ".lock");
  lock.setStaleLockTime(0);  // stale only when its owner is gone
  if (!lock.tryLock(10000))
    return {InstanceRole::Unguarded, "cannot lock " + path->toStdString() + ".lock"};

  // A running instance that is closing answers "closing": wait for it to go.
  // The socket is replaced only when nobody accepts connections on it.
  const std::string where = path->toStdString();
  for (int attempt = 0;; ++attempt) {
    const int fd = connect_to(where);
    if (fd < 0) break;  // nobody there, or a stale socket
    const std::string answer = ask(fd, kActivate + "\n", 5000);
    close(fd);
    if (answer == kClosing && attempt < 50) {
      QThread::msleep(100);
      continue;
    }
    const bool shown = answer == kShown;
    return {InstanceRole::Secondary, shown ? "shown" : "no answer",
            shown ? InstanceAnswer::Shown : InstanceAnswer::None};
  }

  unlink(where.c_str());  // what a crashed instance left behind
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un address = address_of(where);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(where.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    const std::string error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return {InstanceRole::Unguarded, "cannot listen on " + where + ": " + error};
  }
  listen_fd_ = fd;
  path_ = where;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    for (;;) {
      const int peer = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (peer < 0) break;
      serve(peer);
    }
  });
  return {InstanceRole::Primary, ""};
}

CommandResult SingleInstance::send_command(const InstanceCommand& command, int timeout_ms) {
  std::string why;
  const auto path = socket_path(&why);
  const auto request = request_line(command);
  if (!path || !request) return {};
  const int fd = connect_to(path->toStdString());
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

void SingleInstance::serve(int fd) {
  // Another user's process could only get here through a directory and a
  // socket that are the user's alone; it is turned away all the same.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid() ||
      peers_ >= kMaxPeers) {
    close(fd);
    return;
  }
  ++peers_;
  // One request line per connection. A peer that sends nothing useful in
  // time, or too much, or more than one line, is dropped without an answer.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  auto done = std::make_shared<bool>(false);
  auto finish = [this, notifier, fd, done] {
    if (*done) return;
    *done = true;
    --peers_;
    notifier->setEnabled(false);
    notifier->deleteLater();
    close(fd);
  };
  auto request = std::make_shared<std::string>();
  QTimer::singleShot(kRequestTimeoutMs, notifier, finish);
  connect(notifier, &QSocketNotifier::activated, this, [this, fd, request, finish] {
    for (;;) {
      char buffer[512];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the peer has gone, or said all it will
      request->append(buffer, static_cast<std::size_t>(n));
      if (request->size() > kMaxLine) break;
      const auto end = request->find('\n');
      if (end == std::string::npos) continue;
      if (end + 1 == request->size()) {
        request->pop_back();
        const std::string reply = answer(*request);
        if (!reply.empty()) {
          [[maybe_unused]] const ssize_t sent = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
      break;
    }
    finish();
  });
}

std::string SingleInstance::answer(const std::string& line) {
  if (line == kActivate) return handler_ && handler_() ? kShown : kClosing;
  const auto command = parse_request(line);
  if (!command) return "";
  if (!command_handler_) return kClosing;
  return reply_line(command_handler_(*command));
}

}  // namespace corvalt::desktop
