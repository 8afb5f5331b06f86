#include "input/portal/bus_connection.h"

#include <string>

#include "input/input_service.h"

namespace corvalt::portal {

namespace {

// The session bus that the environment names now.
QDBusConnection connect(const QString& name) {
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                           : QDBusConnection::connectToBus(address, name);
}

}  // namespace

BusConnection::BusConnection()
    : name_(QStringLiteral("corvalt-remote-desktop-%1").arg(counter_.fetch_add(1))),
      bus_(connect(name_)) {
  if (!bus_.isConnected())
    throw InputError("cannot connect to the session bus: " +
                     bus_.lastError().message().toStdString());
}

BusConnection::~BusConnection() {
  QDBusConnection::disconnectFromBus(name_);
}

QDBusMessage BusConnection::call(const QString& service, const QString& path,
                                 const QString& interface, const QString& method,
                                 const QVariantList& args, const char* what) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(args);
  const QDBusMessage reply = bus_.call(message, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ErrorMessage)
    throw InputError(std::string(what) + ": " + reply.errorMessage().toStdString());
  return reply;
}

void BusConnection::send(const QString& service, const QString& path, const QString& interface,
                         const QString& method, const QVariantList& args, const char* what) {
  collect(false);
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(args);
  pending_.push_back({bus_.asyncCall(message, 5000), what});
  // A peer that falls behind holds the sender back.
  if (pending_.size() > kMaxPending) collect_one();
}

void BusConnection::collect(bool wait) {
  while (!pending_.empty() && (wait || pending_.front().call.isFinished())) collect_one();
}

void BusConnection::collect_one() {
  Sent sent = std::move(pending_.front());
  pending_.pop_front();
  sent.call.waitForFinished();
  if (sent.call.isError()) {
    pending_.clear();
    throw InputError(std::string(sent.what) + ": " + sent.call.error().message().toStdString());
  }
}

}  // namespace corvalt::portal
