#include "input/gnome/mutter_remote_desktop.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>

#include "input/input_service.h"
#include "input/portal/bus_connection.h"

namespace corvalt::gnome {

namespace {

const QString kMutterService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kMutterPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString kMutterSession = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

class MutterRemoteDesktop : public portal::RemoteDesktop {
 public:
  MutterRemoteDesktop() {
    if (!connection_.bus().interface()->isServiceRegistered(kMutterService))
      throw InputError(
          "the session bus has no org.gnome.Mutter.RemoteDesktop (is this a GNOME session?)");
    const QDBusMessage reply = connection_.call(kMutterService, kMutterPath, kMutterService,
                                                "CreateSession", {}, "mutter refused a session");
    session_ = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (session_.isEmpty()) throw InputError("mutter gave no remote-desktop session");
    session_call("Start", {});
  }
  ~MutterRemoteDesktop() override {
    try {
      session_call("Stop", {});
    } catch (const InputError&) {
      // Closing the connection ends the session all the same.
    }
  }

  void pointer_motion(double dx, double dy) override {
    session_send("NotifyPointerMotionRelative", {dx, dy});
  }
  void pointer_button(int button, bool pressed) override {
    session_send("NotifyPointerButton", {button, pressed});
  }
  void pointer_axis_steps(unsigned axis, int steps) override {
    session_send("NotifyPointerAxisDiscrete", {axis, steps});
  }
  void keyboard_keysym(std::uint32_t keysym, bool pressed) override {
    session_send("NotifyKeyboardKeysym", {keysym, pressed});
  }
  void keyboard_keycode(int code, bool pressed) override {
    session_send("NotifyKeyboardKeycode", {static_cast<std::uint32_t>(code), pressed});
  }
  void settle() override { connection_.settle(); }

 private:
  void session_call(const char* method, const QVariantList& args) {
    connection_.call(kMutterService, session_, kMutterSession, method, args,
                     "mutter's remote-desktop session failed");
  }
  void session_send(const char* method, const QVariantList& args) {
    connection_.send(kMutterService, session_, kMutterSession, method, args,
                     "mutter's remote-desktop session failed");
  }

  portal::BusConnection connection_;
  QString session_;
};

}  // namespace

std::unique_ptr<portal::RemoteDesktop> open_mutter_remote_desktop() {
  return std::make_unique<MutterRemoteDesktop>();
}

}  // namespace corvalt::gnome
