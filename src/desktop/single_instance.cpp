#include "desktop/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QLockFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>

#include "client/instance_client.h"

namespace corvalt::desktop {
namespace {

const std::string kActivate = "activate";
const std::string kShown = "shown\n";
const std::string kClosing = "closing\n";

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(path_.c_str());
  }
}

InstanceClaim SingleInstance::claim() {
  std::string why;
  const auto path = client::socket_path(&why);
  if (!path) return {InstanceRole::Unguarded, why};
  const std::string& where = *path;

  QLockFile lock(QString::fromStdString(where + ".lock"));
  lock.setStaleLockTime(0);  // stale only when its owner is gone
  if (!lock.tryLock(10000)) return {InstanceRole::Unguarded, "cannot lock " + where + ".lock"};

  // A running instance that is closing answers "closing": wait for it to go.
  // The socket is replaced only when nobody accepts connections on it.
  for (int attempt = 0;; ++attempt) {
    const int fd = client::connect_to(where);
    if (fd < 0) break;  // nobody there, or a stale socket
    const std::string answer = client::ask(fd, kActivate + "\n", 5000);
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
  const sockaddr_un address = client::socket_address(where);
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
      if (request->size() > client::kMaxLine) break;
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
