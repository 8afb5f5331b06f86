#include "desktop/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QLockFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace corvalt::desktop {
namespace {

const std::string kActivate = "activate\n";
const std::string kShown = "shown\n";
const std::string kClosing = "closing\n";

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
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

// Sends the request and reads one answer line, waiting at most `timeout_ms`.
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
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0 || answer.size() > 64) break;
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

// ":0.0", "unix:0", "localhost:10.1" name displays 0, 0 and localhost:10.
std::string display_key(std::string display) {
  if (display.rfind("unix:", 0) == 0) display.erase(0, 4);
  const auto colon = display.rfind(':');
  if (colon != std::string::npos) {
    const auto dot = display.find('.', colon);
    if (dot != std::string::npos) display.erase(dot);
  }
  for (char& c : display)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  return display;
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
  const char* display = std::getenv("DISPLAY");
  const std::string name = "corvalt-" + display_key(display ? display : "") + ".socket";

  std::string dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && private_dir(runtime) &&
      std::string(runtime).size() + name.size() + 2 <= sizeof(sockaddr_un::sun_path))
    dir = runtime;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvalt-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = "cannot create " + dir;
      return std::nullopt;
    }
    // Someone else's directory, or one that others can enter, could hand a
    // later start a socket that is not ours.
    if (!private_dir(dir)) {
      *why = dir + " is not a private directory of this user";
      return std::nullopt;
    }
  }
  return QString::fromStdString(dir + "/" + name);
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
    const std::string answer = ask(fd, kActivate, 5000);
    close(fd);
    if (answer == kClosing && attempt < 50) {
      QThread::msleep(100);
      continue;
    }
    return {InstanceRole::Secondary, answer == kShown ? "shown" : "no answer"};
  }

  unlink(where.c_str());  // what a crashed instance left behind
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un address = address_of(where);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0) {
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

void SingleInstance::serve(int fd) {
  // One request line per connection; a peer that says nothing useful within
  // a few seconds, or too much, is dropped.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  auto done = std::make_shared<bool>(false);
  auto finish = [notifier, fd, done] {
    if (*done) return;
    *done = true;
    notifier->setEnabled(false);
    notifier->deleteLater();
    close(fd);
  };
  auto request = std::make_shared<std::string>();
  QTimer::singleShot(5000, notifier, finish);
  connect(notifier, &QSocketNotifier::activated, this, [this, fd, request, finish] {
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EAGAIN) return;
    if (n > 0) request->append(buffer, static_cast<std::size_t>(n));
    if (n > 0 && request->back() != '\n' && request->size() <= 64) return;
    if (*request == kActivate) {
      const std::string& answer = handler_ && handler_() ? kShown : kClosing;
      [[maybe_unused]] const ssize_t sent = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    finish();
  });
}

}  // namespace corvalt::desktop
