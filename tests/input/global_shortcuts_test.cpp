// The GlobalShortcuts client against a portal of the test's own on a private
// session bus: the two ways desktops answer (KDE's, which takes the shortcut
// from CreateSession and lists it in that answer; the later portal versions',
// which take it from BindShortcuts), refusals, and the signals. The real
// portal (KDE's) is tested under KWin in tests/input/portal.
#include "input/portal/global_shortcuts.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvalt {
namespace {

struct Shortcut {
  QString id;
  QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

}  // namespace
}  // namespace corvalt

Q_DECLARE_METATYPE(corvalt::Shortcut)
Q_DECLARE_METATYPE(corvalt::Shortcuts)

namespace corvalt {
namespace {

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& s) {
  out.beginStructure();
  out << s.id << s.properties;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& s) {
  in.beginStructure();
  in >> s.id >> s.properties;
  in.endStructure();
  return in;
}

const QString kInterface = "org.freedesktop.portal.GlobalShortcuts";
const QString kPath = "/org/freedesktop/portal/desktop";

// A session bus that starts nothing, in a dbus-daemon of the test's own.
class PrivateBus {
 public:
  PrivateBus() {
    const std::string config = (dir_.path() / "bus.conf").string();
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork",
             "--print-address=1", nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[512] = {};
    if (f && fgets(line, sizeof line, f)) address_ = QString::fromUtf8(line).trimmed();
    if (f) fclose(f);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const QString& address() const { return address_; }

 private:
  test::TempDir dir_{"corvalt-bus"};
  pid_t pid_ = -1;
  QString address_;
};

// org.freedesktop.portal.Desktop with a GlobalShortcuts of the test's
// making: it notes the calls and answers each request as the test says.
class FakePortal : public QDBusVirtualObject {
 public:
  explicit FakePortal(const QString& address)
      : bus_(QDBusConnection::connectToBus(address, "fake-portal")) {
    bus_.registerService("org.freedesktop.portal.Desktop");
    bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
  }
  ~FakePortal() override {
    bus_.unregisterObject(kPath, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus("fake-portal");
  }

  // What the portal does: offer the interface; list the shortcut in
  // CreateSession's answer (KDE) or only in BindShortcuts'; answer each
  // request with this code; assign this trigger (empty: none).
  bool offers = true;
  bool lists_in_create = true;
  uint response = 0;
  QString trigger = "F6";

  // The calls, by method name, and the preferred trigger of each.
  std::vector<std::string> calls;
  std::vector<QString> preferred;
  QVariantMap create_options;
  QString session;
  std::vector<QString> closed;  // the sessions closed

  void emit_signal(const QString& name, QVariantList args) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal.setArguments(args);
    bus_.send(signal);
  }
  QVariant shortcuts(const QString& id, const QString& assigned) const {
    QVariantMap properties{{"description", "Start or stop the run"}};
    if (!assigned.isEmpty()) properties["trigger_description"] = assigned;
    return QVariant::fromValue(Shortcuts{{id, properties}});
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    const QString method = message.member();
    if (method == "Close") {  // a session's
      closed.push_back(message.path());
      bus_.send(message.createReply());
      return true;
    }
    calls.push_back(method.toStdString());
    const QVariantList args = message.arguments();
    if (method == "Get") {
      if (offers && args.value(0).toString() == kInterface)
        bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
      else
        bus_.send(message.createErrorReply(QDBusError::UnknownInterface, "no such interface"));
      return true;
    }
    QString sender = message.service().mid(1);
    sender.replace('.', '_');
    QVariantMap options = qdbus_cast<QVariantMap>(args.last());
    const QString request = kPath + "/request/" + sender + "/" + options["handle_token"].toString();
    QVariantMap results;
    Shortcuts asked;
    if (method == "CreateSession") {
      create_options = options;
      asked = qdbus_cast<Shortcuts>(options["shortcuts"].value<QDBusArgument>());
      session = kPath + "/session/" + sender + "/" + options["session_handle_token"].toString();
      results["session_handle"] = session;
      if (lists_in_create) results["shortcuts"] = shortcuts(asked.value(0).id, trigger);
    } else if (method == "BindShortcuts") {
      asked = qdbus_cast<Shortcuts>(args.value(1).value<QDBusArgument>());
      results["shortcuts"] = shortcuts(asked.value(0).id, trigger);
    }
    preferred.push_back(asked.value(0).properties.value("preferred_trigger").toString());
    bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage answer =
        QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    answer.setArguments({response, results});
    bus_.send(answer);
    return true;
  }

 private:
  QDBusConnection bus_;
};

// What the client said, in order.
struct Heard {
  std::vector<std::string> events;
  explicit Heard(portal::GlobalShortcuts& client) {
    QObject::connect(&client, &portal::GlobalShortcuts::assigned,
                     [this](const QString& t) { events.push_back("assigned " + t.toStdString()); });
    QObject::connect(&client, &portal::GlobalShortcuts::unavailable,
                     [this](const QString&) { events.push_back("unavailable"); });
    QObject::connect(&client, &portal::GlobalShortcuts::failed,
                     [this](const QString&) { events.push_back("failed"); });
    QObject::connect(&client, &portal::GlobalShortcuts::activated,
                     [this] { events.push_back("activated"); });
    QObject::connect(&client, &portal::GlobalShortcuts::deactivated,
                     [this] { events.push_back("deactivated"); });
  }
  // Runs the event loop until `count` events have come (or 5 s pass).
  bool wait(std::size_t count) {
    QElapsedTimer timer;
    timer.start();
    while (events.size() < count && timer.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return events.size() >= count;
  }
};

class GlobalShortcutsClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<Shortcuts>();
  }
  void SetUp() override {
    ASSERT_FALSE(bus_.address().isEmpty()) << "no dbus-daemon";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toUtf8().constData(), 1);
  }

  PrivateBus bus_;
  FakePortal portal_{bus_.address()};
};

TEST_F(GlobalShortcutsClient, TheShortcutGoesWithTheSessionAndTheDesktopsAnswerIsTheTrigger) {
  struct Case {
    const char* what;
    bool lists_in_create;
    QString trigger;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      // KDE: BindShortcuts would open its shortcut settings at every start.
      {"listed in CreateSession's answer", true, "F6", {"Get", "CreateSession"}},
      {"bound afterwards", false, "Ctrl+F6", {"Get", "CreateSession", "BindShortcuts"}},
      {"taken: none assigned", true, "", {"Get", "CreateSession"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    portal_.calls.clear();
    portal_.preferred.clear();
    portal_.lists_in_create = c.lists_in_create;
    portal_.trigger = c.trigger;
    portal::GlobalShortcuts client;
    Heard heard(client);
    client.start("F6");
    ASSERT_TRUE(heard.wait(1));
    EXPECT_EQ(heard.events, std::vector<std::string>{"assigned " + c.trigger.toStdString()});
    EXPECT_EQ(portal_.calls, c.calls);
    // The preferred trigger goes with every request; the token stays the
    // same from one start to the next.
    for (const QString& p : portal_.preferred) EXPECT_EQ(p, "F6");
    EXPECT_EQ(portal_.create_options["session_handle_token"].toString(), "corvalt");
    EXPECT_TRUE(client.open());
  }
  // Each client closed its session when it went.
  QElapsedTimer timer;
  timer.start();
  while (portal_.closed.size() < 3 && timer.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(portal_.closed.size(), 3u);
}

TEST_F(GlobalShortcutsClient, PressesReleasesAndChangesOfItsOwnShortcutOnly) {
  portal::GlobalShortcuts client;
  Heard heard(client);
  client.start(std::nullopt);
  ASSERT_TRUE(heard.wait(1));
  const QVariant session = QVariant::fromValue(QDBusObjectPath(portal_.session));
  const QVariant elsewhere =
      QVariant::fromValue(QDBusObjectPath(kPath + QStringLiteral("/session/1_99/other")));
  const QVariant time = QVariant::fromValue<qulonglong>(1);
  // Another program's session, and another shortcut id, are not ours.
  portal_.emit_signal("Activated", {elsewhere, "start-stop", time, QVariantMap{}});
  portal_.emit_signal("Activated", {session, "other", time, QVariantMap{}});
  portal_.emit_signal("Activated", {session, "start-stop", time, QVariantMap{}});
  portal_.emit_signal("Deactivated", {session, "start-stop", time, QVariantMap{}});
  // The user set another key in the desktop's settings.
  portal_.emit_signal("ShortcutsChanged", {session, portal_.shortcuts("start-stop", "Alt+F9")});
  ASSERT_TRUE(heard.wait(4));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"assigned F6", "activated", "deactivated",
                                                    "assigned Alt+F9"}));
}

TEST_F(GlobalShortcutsClient, AskingAgainSendsTheNewPreferredTrigger) {
  portal::GlobalShortcuts client;
  Heard heard(client);
  client.start("F6");
  ASSERT_TRUE(heard.wait(1));
  portal_.trigger = "Ctrl+Alt+K";
  client.rebind("CTRL+ALT+K");
  ASSERT_TRUE(heard.wait(2));
  EXPECT_EQ(heard.events.back(), "assigned Ctrl+Alt+K");
  EXPECT_EQ(portal_.calls.back(), "BindShortcuts");
  EXPECT_EQ(portal_.preferred.back(), "CTRL+ALT+K");
}

TEST_F(GlobalShortcutsClient, NoInterfaceOrARefusedSessionIsUnavailable) {
  for (const bool offers : {false, true}) {
    SCOPED_TRACE(offers ? "session refused" : "no GlobalShortcuts");
    portal_.offers = offers;
    portal_.response = 2;
    portal::GlobalShortcuts client;
    Heard heard(client);
    client.start("F6");
    ASSERT_TRUE(heard.wait(1));
    EXPECT_EQ(heard.events, std::vector<std::string>{"unavailable"});
    EXPECT_FALSE(client.open());
  }
}

}  // namespace
}  // namespace corvalt
