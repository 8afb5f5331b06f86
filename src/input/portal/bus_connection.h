#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <cstddef>
#include <deque>

namespace corvalt::portal {

// A private connection to the session bus, closed when its owner goes. A
// compositor ends a remote-desktop session when the connection that made it
// closes, so each session holds one of these for its life.
class BusConnection {
 public:
  // Throws InputError when the session bus cannot be reached.
  BusConnection();
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  QDBusConnection& bus() { return bus_; }

  // Calls and waits for the answer; throws InputError with `what` and the
  // bus's reason on an error.
  QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                    const QString& method, const QVariantList& args, const char* what);

  // Sends without waiting for the answer: the peer handles the calls of one
  // connection in order, so the next blocking call or settle() comes after
  // them. A failure is thrown by a later send or by settle().
  void send(const QString& service, const QString& path, const QString& interface,
            const QString& method, const QVariantList& args, const char* what);

  // Returns once the peer has handled everything sent; throws the first
  // failure among it.
  void settle() { collect(true); }

 private:
  struct Sent {
    QDBusPendingCall call;
    const char* what;
  };
  static constexpr std::size_t kMaxPending = 64;

  void collect(bool wait);
  void collect_one();

  static inline std::atomic<int> counter_{0};
  QString name_;
  QDBusConnection bus_;
  std::deque<Sent> pending_;
};

}  // namespace corvalt::portal
