#include "input/portal/remote_desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <fstream>
#include <system_error>

#include "input/input_service.h"
#include "input/portal/bus_connection.h"

namespace corvalt::portal {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

// The portal's device types and its "remember until revoked" persistence.
constexpr std::uint32_t kKeyboard = 1, kPointer = 2;
constexpr std::uint32_t kPersistUntilRevoked = 2;

// Waits for the portal's answer to one request: Response(u code, a{sv}).
// The request's object path is known before the call (it is made of the
// caller's name and a token of ours), so the answer cannot come before the
// wait listens for it.
class PortalRequest : public QObject {
  Q_OBJECT

 public:
  PortalRequest(QDBusConnection& bus, const QString& token) : bus_(bus) {
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    path_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus_.connect(kPortalService, path_, "org.freedesktop.portal.Request", "Response", this,
                 SLOT(on_response(uint, QVariantMap)));
  }
  ~PortalRequest() override {
    bus_.disconnect(kPortalService, path_, "org.freedesktop.portal.Request", "Response", this,
                    SLOT(on_response(uint, QVariantMap)));
  }

  // The results; throws InputError when the user declined, the portal
  // failed, or nothing came within `timeout_ms`.
  QVariantMap wait(const char* what, int timeout_ms) {
    if (!answered_) {
      QTimer::singleShot(timeout_ms, &loop_, [this] { loop_.exit(); });
      loop_.exec();
    }
    if (!answered_) throw InputError(std::string(what) + ": the portal did not answer");
    if (code_ == 1) throw InputError(std::string(what) + ": the request was declined");
    if (code_ != 0) throw InputError(std::string(what) + ": the portal could not do it");
    return results_;
  }

 private slots:
  void on_response(uint code, const QVariantMap& results) {
    answered_ = true;
    code_ = code;
    results_ = results;
    loop_.exit();
  }

 private:
  QDBusConnection& bus_;
  QString path_;
  QEventLoop loop_;
  bool answered_ = false;
  uint code_ = 2;
  QVariantMap results_;
};

class PortalRemoteDesktop : public RemoteDesktop {
 public:
  explicit PortalRemoteDesktop(const PortalOptions& options) {
    QDBusConnection& bus = connection_.bus();
    const std::uint32_t version =
        portal_property("version").toUInt();  // persistence came with version 2
    const QString token = QStringLiteral("corvalt%1").arg(getpid());
    {
      PortalRequest request(bus, token + "c");
      connection_.call(
          kPortalService, kPortalPath, kPortalRemoteDesktop, "CreateSession",
          {QVariantMap{{"handle_token", token + "c"}, {"session_handle_token", token}}},
          "the portal refused a remote-desktop session");
      session_ = QDBusObjectPath(request.wait("the portal refused a remote-desktop session", 10000)
                                     .value("session_handle")
                                     .toString());
    }
    const std::string stored =
        version >= 2 ? read_restore_token(options.token_file) : std::string();
    {
      QVariantMap select{{"handle_token", token + "s"}, {"types", kKeyboard | kPointer}};
      if (version >= 2) {
        select["persist_mode"] = kPersistUntilRevoked;
        if (!stored.empty()) select["restore_token"] = QString::fromStdString(stored);
      }
      PortalRequest request(bus, token + "s");
      connection_.call(kPortalService, kPortalPath, kPortalRemoteDesktop, "SelectDevices",
                       {QVariant::fromValue(session_), select},
                       "the portal cannot offer a keyboard and a mouse");
      request.wait("the portal cannot offer a keyboard and a mouse", 10000);
    }
    if (stored.empty() && options.before_asking) options.before_asking(version >= 2);
    PortalRequest request(bus, token + "t");
    connection_.call(
        kPortalService, kPortalPath, kPortalRemoteDesktop, "Start",
        {QVariant::fromValue(session_), QString(), QVariantMap{{"handle_token", token + "t"}}},
        "the portal cannot start the session");
    // The user may take their time over the dialog.
    const QVariantMap results = request.wait("control of the keyboard and mouse", 300000);
    const std::uint32_t devices = results.value("devices").toUInt();
    if ((devices & (kKeyboard | kPointer)) != (kKeyboard | kPointer))
      throw InputError("control of the keyboard and mouse was not granted");
    const QString restore = results.value("restore_token").toString();
    if (version >= 2 && !restore.isEmpty())
      store_restore_token(options.token_file, restore.toStdString());
  }
  ~PortalRemoteDesktop() override {
    try {
      connection_.call(kPortalService, session_.path(), "org.freedesktop.portal.Session", "Close",
                       {}, "closing the portal session");
    } catch (const InputError&) {
    }
  }

  void pointer_motion(double dx, double dy) override { notify("NotifyPointerMotion", {dx, dy}); }
  void pointer_button(int button, bool pressed) override {
    notify("NotifyPointerButton", {button, pressed ? 1u : 0u});
  }
  void pointer_axis_steps(unsigned axis, int steps) override {
    notify("NotifyPointerAxisDiscrete", {axis, steps});
  }
  void keyboard_keysym(std::uint32_t keysym, bool pressed) override {
    notify("NotifyKeyboardKeysym", {static_cast<int>(keysym), pressed ? 1u : 0u});
  }
  void keyboard_keycode(int code, bool pressed) override {
    notify("NotifyKeyboardKeycode", {code, pressed ? 1u : 0u});
  }
  void settle() override { connection_.settle(); }

 private:
  QVariant portal_property(const char* name) {
    const QDBusMessage reply = connection_.call(
        kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        {kPortalRemoteDesktop, QString::fromLatin1(name)}, "the portal does not answer");
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }

  void notify(const char* method, const QVariantList& args) {
    QVariantList all{QVariant::fromValue(session_), QVariantMap{}};
    all.append(args);
    connection_.send(kPortalService, kPortalPath, kPortalRemoteDesktop, method, all,
                     "the portal's remote-desktop session failed");
  }

  BusConnection connection_;
  QDBusObjectPath session_;
};

}  // namespace

std::string read_restore_token(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  return token;
}

void store_restore_token(const std::filesystem::path& file, const std::string& token) {
  // The settings directory is the user's alone, as the settings make it.
  ::mkdir(file.parent_path().c_str(), 0700);
  const std::filesystem::path temp = file.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the approval is then asked again next time
  fchmod(fd, 0600);
  const std::string line = token + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  std::error_code ec;
  if (!written || std::rename(temp.c_str(), file.c_str()) != 0) std::filesystem::remove(temp, ec);
}

bool portal_offers_remote_desktop() {
  QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                        "org.freedesktop.DBus.Properties", "Get");
  message.setArguments({kPortalRemoteDesktop, QStringLiteral("version")});
  // Asking starts the portal where the bus can start it; a bus without one
  // answers with an error at once.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

std::unique_ptr<RemoteDesktop> open_portal_remote_desktop(const PortalOptions& options) {
  return std::make_unique<PortalRemoteDesktop>(options);
}

}  // namespace corvalt::portal

#include "remote_desktop.moc"
