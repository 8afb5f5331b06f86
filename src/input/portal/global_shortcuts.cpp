#include "input/portal/global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>
#include <QMetaType>
#include <cstdlib>
#include <map>
#include <string_view>

#include "input/input_service.h"
#include "input/portal/bus_connection.h"

namespace corvalt::portal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// One shortcut as the portal carries it: (sa{sv}), its id and properties.
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

}  // namespace

}  // namespace corvalt::portal

Q_DECLARE_METATYPE(corvalt::portal::PortalShortcut)
Q_DECLARE_METATYPE(corvalt::portal::PortalShortcuts)

namespace corvalt::portal {

namespace {

QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
  out.beginStructure();
  out << shortcut.id << shortcut.properties;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
  in.beginStructure();
  in >> shortcut.id >> shortcut.properties;
  in.endStructure();
  return in;
}

void register_types() {
  static const bool registered = [] {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    return true;
  }();
  (void)registered;
}

// The desktops' names for keys whose own name is no key name of theirs.
const std::map<std::string_view, std::string_view>& trigger_names() {
  static const std::map<std::string_view, std::string_view> names{{"space", "SPACE"},
                                                                  {"enter", "RETURN"},
                                                                  {"tab", "TAB"},
                                                                  {"backspace", "BACKSPACE"},
                                                                  {"delete", "DELETE"},
                                                                  {"escape", "ESC"},
                                                                  {"insert", "INS"},
                                                                  {"home", "HOME"},
                                                                  {"end", "END"},
                                                                  {"page_up", "PGUP"},
                                                                  {"page_down", "PGDOWN"},
                                                                  {"up", "UP"},
                                                                  {"down", "DOWN"},
                                                                  {"left", "LEFT"},
                                                                  {"right", "RIGHT"},
                                                                  {"menu", "MENU"},
                                                                  {"pause", "PAUSE"},
                                                                  {"print_screen", "PRINT"},
                                                                  {"scroll_lock", "SCROLLLOCK"}};
  return names;
}

std::string_view trigger_modifier(Modifier modifier) {
  switch (modifier) {
    case Modifier::Ctrl:
      return "CTRL";
    case Modifier::Shift:
      return "SHIFT";
    case Modifier::Alt:
      return "ALT";
    case Modifier::Cmd:
      return "LOGO";
  }
  return {};
}

// The trigger's name of one key that is not a modifier.
std::optional<std::string> trigger_key(const std::string& key) {
  if (const auto it = trigger_names().find(key); it != trigger_names().end())
    return std::string(it->second);
  const QString text = QString::fromStdString(key);
  // f1 to f24
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    bool number = false;
    const int n = text.mid(1).toInt(&number);
    if (number && n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  // One character: a letter, a digit or a sign of the keyboard.
  const QList<uint> points = text.toUcs4();
  if (points.size() == 1 && QChar::isPrint(points[0]) && !QChar::isSpace(points[0]))
    return text.toUpper().toStdString();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> shortcut_trigger(const KeyCombo& keys) {
  std::set<Modifier> modifiers;
  std::optional<std::string> trigger;
  for (const std::string& name : keys) {
    if (const auto modifier = modifier_of(name)) {
      modifiers.insert(*modifier);
    } else {
      if (trigger) return std::nullopt;  // a desktop shortcut has one key besides modifiers
      trigger = trigger_key(name);
      if (!trigger) return std::nullopt;
    }
  }
  if (!trigger) return std::nullopt;
  std::string text;
  for (const Modifier modifier : MODIFIERS) {
    if (!modifiers.count(modifier)) continue;
    text += trigger_modifier(modifier);
    text += '+';
  }
  return text + *trigger;
}

bool wayland_session() {
  return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
         !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
}

namespace {

// A connection of its own: closing it ends the portal session with it.
std::unique_ptr<BusConnection> connect_bus() {
  try {
    return std::make_unique<BusConnection>();
  } catch (const InputError&) {
    return nullptr;
  }
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      connection_(connect_bus()),
      bus_(connection_ ? connection_->bus() : QDBusConnection(QString())) {
  register_types();
}

GlobalShortcuts::~GlobalShortcuts() {
  if (bus_.isConnected() && !session_.isEmpty()) {
    // Without waiting: the connection closes right after, which ends the
    // session too.
    QDBusMessage close = QDBusMessage::createMethodCall(
        kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Close"));
    bus_.send(close);
  }
}

void GlobalShortcuts::start(const std::optional<std::string>& preferred) {
  if (started_) return;
  started_ = true;
  if (!bus_.isConnected()) {
    fail(QStringLiteral("there is no session bus"));
    return;
  }
  // Asking starts the portal where the bus can start it; a portal without
  // the interface, or a bus without a portal, answers with an error.
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get.setArguments({kInterface, QStringLiteral("version")});
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, 25000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, preferred](QDBusPendingCallWatcher*) {
            watcher->deleteLater();
            if (watcher->isError()) {
              emit unavailable(QStringLiteral("the desktop's portal offers no global shortcuts"));
              return;
            }
            bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                         SLOT(on_activated(QDBusMessage)));
            bus_.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this,
                         SLOT(on_deactivated(QDBusMessage)));
            bus_.connect(kService, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                         SLOT(on_shortcuts_changed(QDBusMessage)));
            create_session(preferred);
          });
}

void GlobalShortcuts::rebind(const std::optional<std::string>& preferred) {
  if (session_.isEmpty() || step_ != Step::none) {
    emit failed(QStringLiteral("the desktop has not answered yet"));
    return;
  }
  bind(preferred);
}

QVariant GlobalShortcuts::shortcuts_argument(const std::optional<std::string>& preferred) const {
  QVariantMap properties{{QStringLiteral("description"), options_.description}};
  if (preferred)
    properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(*preferred));
  return QVariant::fromValue(PortalShortcuts{{options_.shortcut_id, properties}});
}

void GlobalShortcuts::create_session(const std::optional<std::string>& preferred) {
  preferred_ = preferred;
  request(Step::create, QStringLiteral("CreateSession"), {},
          {{QStringLiteral("session_handle_token"), options_.session_token},
           {QStringLiteral("shortcuts"), shortcuts_argument(preferred)}});
}

void GlobalShortcuts::bind(const std::optional<std::string>& preferred) {
  preferred_ = preferred;
  request(
      Step::bind, QStringLiteral("BindShortcuts"),
      {QVariant::fromValue(QDBusObjectPath(session_)), shortcuts_argument(preferred), QString()},
      {});
}

void GlobalShortcuts::request(Step step, const QString& method, QVariantList args,
                              QVariantMap options) {
  const QString token =
      QStringLiteral("corvalt_%1_%2").arg(options_.session_token).arg(++request_count_);
  QString sender = bus_.baseService().mid(1);
  sender.replace('.', '_');
  request_path_ =
      QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  bus_.connect(kService, request_path_, kRequest, QStringLiteral("Response"), this,
               SLOT(on_response(uint, QVariantMap)));
  step_ = step;
  options.insert(QStringLiteral("handle_token"), token);
  args.append(options);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call.setArguments(args);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 25000), this);
  connect(
      watcher, &QDBusPendingCallWatcher::finished, this,
      [this, watcher, method](QDBusPendingCallWatcher*) {
        watcher->deleteLater();
        if (watcher->isError())
          fail(QStringLiteral("the portal refused %1: %2").arg(method, watcher->error().message()));
      });
}

void GlobalShortcuts::finish_request() {
  bus_.disconnect(kService, request_path_, kRequest, QStringLiteral("Response"), this,
                  SLOT(on_response(uint, QVariantMap)));
  request_path_.clear();
  step_ = Step::none;
}

void GlobalShortcuts::on_response(uint code, const QVariantMap& results) {
  const Step step = step_;
  finish_request();
  if (code != 0) {
    fail(code == 1 ? QStringLiteral("the request was declined")
                   : QStringLiteral("the desktop could not give the shortcut"));
    return;
  }
  if (step == Step::create) {
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // A string in the portal's first versions, an object path later.
    session_ =
        handle.canConvert<QDBusObjectPath>() && !handle.value<QDBusObjectPath>().path().isEmpty()
            ? handle.value<QDBusObjectPath>().path()
            : handle.toString();
    if (session_.isEmpty()) {
      fail(QStringLiteral("the portal gave no session"));
      return;
    }
    if (!results.contains(QStringLiteral("shortcuts"))) {
      bind(preferred_);
      return;
    }
  }
  take_shortcuts(results.value(QStringLiteral("shortcuts")));
}

void GlobalShortcuts::take_shortcuts(const QVariant& list) {
  PortalShortcuts shortcuts;
  if (list.canConvert<QDBusArgument>())
    shortcuts = qdbus_cast<PortalShortcuts>(list.value<QDBusArgument>());
  QString trigger;
  for (const PortalShortcut& shortcut : shortcuts) {
    if (shortcut.id == options_.shortcut_id)
      trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
  }
  emit assigned(trigger);
}

bool GlobalShortcuts::ours(const QDBusMessage& message) const {
  const QVariantList args = message.arguments();
  if (args.size() < 2) return false;
  const QString session = args[0].value<QDBusObjectPath>().path();
  return session == session_ && args[1].toString() == options_.shortcut_id;
}

void GlobalShortcuts::on_activated(const QDBusMessage& message) {
  if (ours(message)) emit activated();
}

void GlobalShortcuts::on_deactivated(const QDBusMessage& message) {
  if (ours(message)) emit deactivated();
}

void GlobalShortcuts::on_shortcuts_changed(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (args.size() < 2 || args[0].value<QDBusObjectPath>().path() != session_) return;
  take_shortcuts(args[1]);
}

void GlobalShortcuts::fail(const QString& reason) {
  if (!request_path_.isEmpty()) finish_request();
  if (session_.isEmpty())
    emit unavailable(reason);
  else
    emit failed(reason);
}

}  // namespace corvalt::portal
