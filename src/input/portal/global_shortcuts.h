#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <string>

#include "model/key_combo.h"

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace corvalt::portal {

class BusConnection;

// The trigger a desktop's shortcut settings understand for a combination:
// modifiers first, upper case, joined by "+" ("f6" gives "F6", "ctrl",
// "alt", "k" give "CTRL+ALT+K"). Nothing for an empty combination, one of
// modifiers alone, or a key that has no such name.
std::optional<std::string> shortcut_trigger(const KeyCombo& keys);

// Whether the session is a Wayland one, where no client hears the keys that
// other applications get.
bool wayland_session();

// One shortcut, the program's start/stop key, held through the desktop's
// GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts) for as
// long as the object lives. It asks without waiting: the answers arrive as
// signals on the thread that made it, which needs a running event loop.
//
// The session's token is fixed, so that the desktop keeps one entry for the
// program across its starts (KDE names the component after it). The
// shortcut goes with CreateSession (KDE registers shortcuts only from
// there) and, where that answer lists no shortcuts, with BindShortcuts, as
// later versions of the portal expect; BindShortcuts is not sent at every
// start where CreateSession already answered, since KDE's opens the
// shortcut settings each time.
class GlobalShortcuts : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // The session's token: the name of the desktop's entry for the program.
    QString session_token = QStringLiteral("corvalt");
    QString shortcut_id = QStringLiteral("start-stop");
    QString description = QStringLiteral("Start or stop the run");
  };

  explicit GlobalShortcuts(Options options, QObject* parent = nullptr);
  GlobalShortcuts() : GlobalShortcuts(Options{}) {}
  ~GlobalShortcuts() override;
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Asks the portal for the shortcut with `preferred` as its preferred
  // trigger (none: the desktop decides). Answers with assigned() once the
  // desktop has answered, or unavailable() when the bus has no portal that
  // offers global shortcuts, or the session cannot be had. Once.
  void start(const std::optional<std::string>& preferred);
  // Asks the desktop again, with a new preferred trigger (BindShortcuts).
  // Answers with assigned() or failed(). Only once assigned() has come.
  void rebind(const std::optional<std::string>& preferred);
  bool open() const { return !session_.isEmpty(); }

 signals:
  // The desktop's description of the key it assigned (as it writes it,
  // e.g. "Ctrl+Alt+K"); empty when it assigned none, e.g. because the
  // preferred trigger is taken. Also when the user changes the key in the
  // desktop's settings.
  void assigned(const QString& trigger);
  void unavailable(const QString& reason);
  // A rebind the desktop did not answer.
  void failed(const QString& reason);
  // The shortcut was pressed, and released.
  void activated();
  void deactivated();

 private slots:
  void on_response(uint code, const QVariantMap& results);
  void on_activated(const QDBusMessage& message);
  void on_deactivated(const QDBusMessage& message);
  void on_shortcuts_changed(const QDBusMessage& message);

 private:
  enum class Step { none, create, bind };

  void create_session(const std::optional<std::string>& preferred);
  void bind(const std::optional<std::string>& preferred);
  // Sends a call whose answer comes as the Response of a request object;
  // listens for that answer first (the path is made of our name and the
  // token, so it is known before the call).
  void request(Step step, const QString& method, QVariantList args, QVariantMap options);
  void finish_request();
  void take_shortcuts(const QVariant& list);
  // Whether a signal's session and shortcut are ours.
  bool ours(const QDBusMessage& message) const;
  void fail(const QString& reason);
  QVariant shortcuts_argument(const std::optional<std::string>& preferred) const;

  Options options_;
  std::unique_ptr<BusConnection> connection_;
  QDBusConnection bus_;
  QString session_;
  std::optional<std::string> preferred_;  // the trigger asked for last
  Step step_ = Step::none;
  QString request_path_;
  int request_count_ = 0;
  bool started_ = false;
};

}  // namespace corvalt::portal
