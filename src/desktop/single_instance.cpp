#include "desktop/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/instance_client.h"

namespace corvalt::desktop {
namespace {

const std::string kActivate = "activate";
const std::string kShown = "shown\n";
const std::string kClosing = "closing\n";

// Held while one start checks for another and takes the socket, so two
// starts at once cannot both become the window. An flock goes with its
// holder, however that ends, so a crash leaves no lock behind; the file
// itself stays, as removing it would let a third start lock a new file
// while a second still waits on the old one.
class StartLock {
 public:
  explicit StartLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {}
  ~StartLock() {
    if (fd_ >= 0) close(fd_);  // unlocks
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

  bool take(std::chrono::milliseconds patience) {
    if (fd_ < 0) return false;
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= give_up)
        return false;
      QThread::msleep(5);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

void settle_runtime_dir() {
  // One that is set stays, private or not: a Wayland display's socket is
  // found through it.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return;
  std::string why;
  if (const auto home = client::home_socket_path(&why))
    setenv("XDG_RUNTIME_DIR", home->substr(0, home->rfind('/')).c_str(), 1);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  for (const auto& [fd, path] : listeners_) {
    close(fd);
    if (!client::abstract_socket(path)) unlink(path.c_str());
  }
}

InstanceClaim SingleInstance::claim() {
  std::string why;
  const auto path = client::socket_path(&why);
  if (!path) return {InstanceRole::Unguarded, why};
  const std::string& where = *path;
  // The socket file, then the abstract name: a start with XDG_RUNTIME_DIR
  // and one without must find the same window, so the window listens on
  // both.
  const std::vector<std::string> paths = client::socket_paths();

  StartLock lock(where + ".lock");
  if (!lock.take(std::chrono::seconds(10)))
    return {InstanceRole::Unguarded, "cannot lock " + where + ".lock"};

  // A running instance that is closing answers "closing": wait for it to go.
  // The sockets are replaced only when nobody accepts connections on them.
  for (int attempt = 0;; ++attempt) {
    int fd = -1;
    for (const std::string& candidate : paths)
      if ((fd = client::connect_to(candidate)) >= 0) break;
    if (fd < 0) break;  // nobody there, or stale sockets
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

  if (auto error = listen_at(where)) return {InstanceRole::Unguarded, *error};
  // The second place is a help to find this window, not a condition of
  // running it.
  for (const std::string& other : paths)
    if (other != where) (void)listen_at(other);
  return {InstanceRole::Primary, ""};
}

std::optional<std::string> SingleInstance::listen_at(const std::string& where) {
  // An abstract name has no file: it goes with the process that held it.
  const bool file = !client::abstract_socket(where);
  if (file) unlink(where.c_str());  // what a crashed instance left behind
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un address = client::socket_address(where);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (file && chmod(where.c_str(), 0600) != 0) || listen(fd, 8) != 0) {
    const std::string error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return "cannot listen on " + where + ": " + error;
  }
  listeners_.emplace_back(fd, where);
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this, fd] {
    for (;;) {
      const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (peer < 0) break;
      serve(peer);
    }
  });
  return std::nullopt;
}

// One connection: its request, then its answer, which may come later. It
// ends (the socket closed) once answered, or when the last holder of the
// answer lets go without one.
struct SingleInstance::Exchange {
  int fd = -1;
  QPointer<SingleInstance> owner;
  QPointer<QSocketNotifier> notifier;
  bool done = false;
  ~Exchange() { end(); }
  void end() {
    if (done) return;
    done = true;
    if (owner) --owner->peers_;
    if (notifier) {
      notifier->setEnabled(false);
      for (QTimer* timer : notifier->findChildren<QTimer*>()) timer->stop();
      notifier->deleteLater();  // with its timers
    }
    close(fd);
  }
  void send_line(const std::string& line) const {
    [[maybe_unused]] const ssize_t sent = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  }
};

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
  auto exchange = std::make_shared<Exchange>();
  exchange->fd = fd;
  exchange->owner = this;
  exchange->notifier = notifier;
  // Until the request is in, the exchange is the connection's; then it is
  // the answer's.
  auto held = std::make_shared<std::shared_ptr<Exchange>>(exchange);
  Exchange* e = exchange.get();
  exchange.reset();
  auto* request_timer = new QTimer(notifier);
  request_timer->setSingleShot(true);
  connect(request_timer, &QTimer::timeout, notifier, [e] { e->end(); });
  request_timer->start(kRequestTimeoutMs);
  auto request = std::make_shared<std::string>();
  connect(notifier, &QSocketNotifier::activated, this,
          [this, fd, request, held, e, notifier, request_timer] {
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
              if (end + 1 != request->size()) break;
              request->pop_back();
              request_timer->stop();
              notifier->setEnabled(false);
              auto* still_working = new QTimer(notifier);
              connect(still_working, &QTimer::timeout, notifier,
                      [e] { e->send_line(std::string(kWaitLine) + "\n"); });
              still_working->start(kStillWorkingMs);
              answer(*request, [mine = std::move(*held)](const std::string& reply) {
                if (mine->done) return;
                if (!reply.empty()) mine->send_line(reply);
                mine->end();
              });
              return;
            }
            e->end();
          });
}

void SingleInstance::answer(const std::string& line,
                            std::function<void(const std::string&)> reply) {
  if (line == kActivate) return reply(handler_ && handler_() ? kShown : kClosing);
  const auto command = parse_request(line);
  if (!command) return reply("");
  if (!command_handler_) return reply(kClosing);
  // An answer dropped unsent means the window went before it could answer
  // (it closed while a listing was read): that is what the peer hears.
  struct Once {
    std::function<void(const std::string&)> reply;
    bool sent = false;
    ~Once() {
      if (!sent && reply) reply(kClosing);
    }
  };
  auto once = std::make_shared<Once>();
  once->reply = std::move(reply);
  command_handler_(*command, [once](const CommandReply& r) {
    if (std::exchange(once->sent, true)) return;
    once->reply(reply_line(r));
  });
}

}  // namespace corvalt::desktop
