#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace corvalt::desktop {

enum class InstanceRole {
  Primary,    // this process now answers for the user and display
  Secondary,  // another process does; it was asked to show its window
  Unguarded,  // no private place for the socket: run without the guard
};

struct InstanceClaim {
  InstanceRole role = InstanceRole::Unguarded;
  // Secondary: whether the running one answered. Unguarded: why.
  std::string detail;
};

// One Corvalt per user and X display. The first process listens on a local
// socket in a directory only the user can enter; a later one connects, asks
// it to show its window and leaves. A socket left behind by a crashed
// process refuses connections and is replaced, and a lock file held while
// claiming keeps two simultaneous starts from both becoming the first.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // The socket for this user and this display (DISPLAY, screen dropped):
  // in $XDG_RUNTIME_DIR when that is a private directory of the user's, else
  // in $TMPDIR (or /tmp) /corvalt-<uid>, made private. Nothing (and `why`)
  // when neither is.
  static std::optional<QString> socket_path(std::string* why);

  // Becomes the first instance, or asks the running one to show its window.
  // Blocks for at most a few seconds.
  InstanceClaim claim();

  // Asked when another start wants the window shown: true when it was shown,
  // false when the window is closing (the other start then takes over).
  void set_activation_handler(std::function<bool()> handler) { handler_ = std::move(handler); }

 private:
  void serve(int fd);

  int listen_fd_ = -1;
  std::string path_;
  std::function<bool()> handler_;
};

}  // namespace corvalt::desktop
