#include "desktop/single_instance.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>

namespace corvalt::desktop {
namespace {

constexpr const char* kActivate = "activate\n";
constexpr const char* kShown = "shown\n";
constexpr const char* kClosing = "closing\n";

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
  if (server_) server_->close();  // removes the socket file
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
  for (int attempt = 0;; ++attempt) {
    QLocalSocket socket;
    socket.connectToServer(*path);
    if (!socket.waitForConnected(1000)) break;  // nobody there, or a stale socket
    socket.write(kActivate);
    socket.flush();
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(5000)) answer += socket.readAll();
    if (answer == kClosing && attempt < 50) {
      QThread::msleep(100);
      continue;
    }
    return {InstanceRole::Secondary, answer == kShown ? "shown" : "no answer"};
  }

  QLocalServer::removeServer(*path);  // what a crashed instance left behind
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(*path)) {
    const std::string error = server_->errorString().toStdString();
    delete server_;
    server_ = nullptr;
    return {InstanceRole::Unguarded, "cannot listen on " + path->toStdString() + ": " + error};
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
  return {InstanceRole::Primary, ""};
}

void SingleInstance::serve(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // A peer that says nothing useful is dropped after a while.
  QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > 64) socket->abort();
      return;
    }
    const QByteArray request = socket->readLine(64);
    if (request != kActivate) {
      socket->abort();
      return;
    }
    const bool shown = handler_ && handler_();
    socket->write(shown ? kShown : kClosing);
    socket->disconnectFromServer();
  });
}

}  // namespace corvalt::desktop
